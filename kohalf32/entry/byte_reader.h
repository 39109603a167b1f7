// byte_reader.h: the bounded byte reader through which every resource parser
// reads.
//
// A sized caller gives the resource's size; the unsized entry points pass
// an unbounded reader (size kUnbounded), keeping the trusted behaviour of a
// caller that knows its resources are well formed. A parser asks Has()
// before every read it cannot prove in bounds, and refuses the resource
// (768) when Has() says no, so no byte at or past `size` is ever read.
#ifndef KOHALF32_ENTRY_BYTE_READER_H_
#define KOHALF32_ENTRY_BYTE_READER_H_

#include <cstddef>
#include <cstdint>

namespace kohalf {

struct ByteReader {
  static constexpr size_t kUnbounded = SIZE_MAX;

  const uint8_t *data;
  size_t size;

  static ByteReader Bounded(const uint8_t *data, uint32_t size) { return {data, size}; }
  static ByteReader Unbounded(const uint8_t *data) { return {data, kUnbounded}; }

  bool bounded() const { return size != kUnbounded; }

  // True when bytes [offset, offset + count) lie inside the resource.
  bool Has(size_t offset, size_t count) const {
    return offset <= size && count <= size - offset;
  }

  // Unchecked reads: the caller has asked Has() for the bytes.
  uint8_t U8(size_t offset) const { return data[offset]; }
  int8_t S8(size_t offset) const { return static_cast<int8_t>(data[offset]); }
  // Big-endian signed 16-bit word.
  int16_t Be16(size_t offset) const {
    return static_cast<int16_t>(static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]));
  }
  // Little-endian words.
  uint16_t Le16(size_t offset) const {
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
  }
  uint32_t Le32(size_t offset) const {
    return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
           (static_cast<uint32_t>(data[offset + 2]) << 16) |
           (static_cast<uint32_t>(data[offset + 3]) << 24);
  }
  const uint8_t *At(size_t offset) const { return data + offset; }

  // Checked single byte for text scanners: the byte, or -1 past the end.
  int Peek(size_t offset) const { return Has(offset, 1) ? data[offset] : -1; }
};

}  // namespace kohalf

#endif  // KOHALF32_ENTRY_BYTE_READER_H_
