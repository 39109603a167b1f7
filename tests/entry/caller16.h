// caller16.h: a 16-bit caller's memory and argument lists for tests of the
// 16-bit argument frames.
#ifndef KOHALF_TESTS_ENTRY_CALLER16_H_
#define KOHALF_TESTS_ENTRY_CALLER16_H_

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32.h"

namespace kohalf_testing {

// Far pointer 0x10000 + n addresses byte n of a 1 MiB arena; 0 and every
// far pointer outside the arena map to null, as a refused pointer does.
class Caller16 {
 public:
  static constexpr uint32_t kBase = 0x10000;
  static constexpr uint32_t kSize = 1 << 20;
  static constexpr uint32_t kRefused = 0x7FFF0000;  // a far pointer the map refuses

  Caller16() : arena_(kSize, 0xCC) { bridge_ = Thunk16BridgeNew(&Caller16::Map, this); }
  ~Caller16() { Thunk16BridgeDelete(bridge_); }
  Caller16(const Caller16 &) = delete;
  Caller16 &operator=(const Caller16 &) = delete;
  Thunk16Bridge *bridge() const { return bridge_; }

  // Places bytes in the arena and returns their far pointer.
  uint32_t Put(const void *bytes, size_t size) {
    const uint32_t far = kBase + static_cast<uint32_t>(used_);
    if (size > 0) std::memcpy(&arena_[used_], bytes, size);
    used_ += (size + 7) & ~size_t{7};
    return far;
  }
  uint32_t Put(const std::vector<uint8_t> &bytes) { return Put(bytes.data(), bytes.size()); }
  uint32_t Reserve(size_t size) { return Put(std::vector<uint8_t>(size, 0)); }
  // The far pointer of the arena's last `size` bytes.
  static uint32_t AtEnd(uint32_t size) { return kBase + kSize - size; }

  uint8_t *At(uint32_t far) { return &arena_[far - kBase]; }
  int16_t Word(uint32_t far) {
    int16_t v;
    std::memcpy(&v, At(far), 2);
    return v;
  }
  uint32_t Dword(uint32_t far) {
    uint32_t v;
    std::memcpy(&v, At(far), 4);
    return v;
  }

  uint32_t Call(int32_t target, const std::vector<uint8_t> &arguments) {
    EXPECT_EQ(static_cast<int32_t>(arguments.size()), Thunk16ArgumentBytes(target));
    return Thunk16Call(bridge_, target, arguments.data());
  }

 private:
  static void *Map(uint32_t far, void *context) {
    auto *self = static_cast<Caller16 *>(context);
    if (far < kBase || far - kBase >= kSize) return nullptr;
    return self->At(far);
  }
  std::vector<uint8_t> arena_;
  size_t used_ = 0;
  Thunk16Bridge *bridge_;
};

// An argument list at the 16-bit widths.
class Args {
 public:
  Args &W16(int32_t v) { return Put(static_cast<uint32_t>(v), 2); }
  Args &D32(uint32_t v) { return Put(v, 4); }
  std::vector<uint8_t> bytes;

 private:
  Args &Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

enum Target16 {
  kHalftoneDelete, kHalftone, kHalftoneSetResource, kHalftoneNew, kCmGetLut, kCmTranslate,
  kCmDelete, kCmSetResource, kCmNew, kPreviewTranslate, kPreviewDelete, kPreviewNew
};

// The 36-byte DeviceRecord form: twelve words, then three far pointers that
// are never used.
inline std::vector<uint8_t> DeviceForm(const int16_t (&words)[12]) {
  std::vector<uint8_t> form(36, 0);
  std::memcpy(form.data(), words, 24);
  const uint32_t junk = 0xDEADBEEF;
  for (int i = 0; i < 3; ++i) std::memcpy(&form[24 + 4 * i], &junk, 4);
  return form;
}

// The 24-byte HalftoneParams form: the words of method, inputFormat and
// colorInput at 720 x 720, maxPixels, and callerData junk.
inline std::vector<uint8_t> ParamsForm(int16_t method, int16_t inputFormat, int16_t colorInput,
                                       uint16_t maxPixels) {
  std::vector<uint8_t> form(24, 0);
  const int16_t words[9] = {method, 0, inputFormat, colorInput, 720, 720, 0, 0, 0};
  std::memcpy(form.data(), words, 18);
  std::memcpy(&form[18], &maxPixels, 2);
  const uint32_t junk = 0xDEADBEEF;
  std::memcpy(&form[20], &junk, 4);
  return form;
}

// An option list in its 32-bit wire form: count, then key and far value.
inline std::vector<uint8_t> OptionsForm(std::initializer_list<std::pair<int32_t, uint32_t>> entries,
                                        int64_t count = -1) {  // -1: the entries'
  Args a;
  a.D32(static_cast<uint32_t>(count != -1 ? count : static_cast<int64_t>(entries.size())));
  for (const auto &[key, value] : entries) a.D32(static_cast<uint32_t>(key)).D32(value);
  return a.bytes;
}

}  // namespace kohalf_testing

#endif  // KOHALF_TESTS_ENTRY_CALLER16_H_
