// fuzz_input.h: reading a fuzz target's input as a sequence of fields and
// length-prefixed chunks (past the end every field reads as zero), and
// buffers of exactly the size a call may touch.
#ifndef KOHALF_FUZZ_FUZZ_INPUT_H_
#define KOHALF_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kohalf_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  // A chunk of a 16-bit length, copied into a buffer of exactly that size
  // (so a read past its end is seen by the address checker).
  std::vector<uint8_t> Chunk() {
    size_t n = Word();
    if (n > size_) n = size_;
    std::vector<uint8_t> chunk(data_, data_ + n);
    data_ += n;
    size_ -= n;
    return chunk;
  }

 private:
  const uint8_t *data_;
  size_t size_;
};

// A heap buffer of exactly `size` bytes filled with `fill` (one byte when
// `size` is 0, so the address is never null), for band-call sources and
// planes: any access past what the call may touch is seen.
class ExactBuffer {
 public:
  ExactBuffer(size_t size, uint8_t fill) : size_(size), bytes_(new uint8_t[size == 0 ? 1 : size]) {
    std::memset(bytes_.get(), fill, size == 0 ? 1 : size);
  }
  uint8_t *data() { return bytes_.get(); }
  size_t size() const { return size_; }
  std::vector<uint8_t> Snapshot() const { return std::vector<uint8_t>(bytes_.get(), bytes_.get() + size_); }
  bool Equals(const std::vector<uint8_t> &snapshot) const {
    return snapshot.size() == size_ && (size_ == 0 || std::memcmp(snapshot.data(), bytes_.get(), size_) == 0);
  }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
};

// Stops the run with a finding when `condition` does not hold.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Writes a length-prefixed chunk, for building starting inputs.
inline void AppendChunk(std::vector<uint8_t> &out, const std::vector<uint8_t> &chunk) {
  out.push_back(static_cast<uint8_t>(chunk.size()));
  out.push_back(static_cast<uint8_t>(chunk.size() >> 8));
  out.insert(out.end(), chunk.begin(), chunk.end());
}

}  // namespace kohalf_fuzz

#endif  // KOHALF_FUZZ_FUZZ_INPUT_H_
