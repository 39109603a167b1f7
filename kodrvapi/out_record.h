// out_record.h: access to the caller's result and value records by byte
// offset. The records arrive as untyped pointers with no alignment promise,
// so every field is read and written bytewise (little-endian 16-bit words,
// native pointers), touching only the bytes of that field.
#ifndef KODRVAPI_OUT_RECORD_H_
#define KODRVAPI_OUT_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kodrvapi {

inline void StoreInt16(void *record, std::size_t offset, int32_t value) {
  auto *bytes = static_cast<uint8_t *>(record) + offset;
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
}

inline int32_t LoadInt16(const void *record, std::size_t offset) {
  const auto *bytes = static_cast<const uint8_t *>(record) + offset;
  return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

inline void StoreInt32(void *record, std::size_t offset, int32_t value) {
  auto *bytes = static_cast<uint8_t *>(record) + offset;
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

// The int16 array pointer a range record holds at `offset` (may be null).
inline int16_t *LoadArrayPointer(const void *record, std::size_t offset) {
  int16_t *pointer = nullptr;
  std::memcpy(&pointer, static_cast<const uint8_t *>(record) + offset, sizeof pointer);
  return pointer;
}

}  // namespace kodrvapi

#endif  // KODRVAPI_OUT_RECORD_H_
