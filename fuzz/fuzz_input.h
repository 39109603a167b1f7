// fuzz_input.h: reading a fuzz target's input as a sequence of fields and
// length-prefixed chunks; past the end every field reads as zero.
#ifndef KOHALF_FUZZ_FUZZ_INPUT_H_
#define KOHALF_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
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

// Writes a length-prefixed chunk, for building seed inputs.
inline void AppendChunk(std::vector<uint8_t> &out, const std::vector<uint8_t> &chunk) {
  out.push_back(static_cast<uint8_t>(chunk.size()));
  out.push_back(static_cast<uint8_t>(chunk.size() >> 8));
  out.insert(out.end(), chunk.begin(), chunk.end());
}

}  // namespace kohalf_fuzz

#endif  // KOHALF_FUZZ_FUZZ_INPUT_H_
