// thunk16_bridge_test.cc: the 16-bit argument frames: widths, widening, far
// pointers, object tokens and the write-back of identifiers.
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32.h"
#include "testing/fault_injection.h"

namespace {

// A 16-bit caller's memory: far pointer 0x10000 + n addresses byte n of the
// arena; 0 is null.
class Caller16 {
 public:
  static constexpr uint32_t kBase = 0x10000;
  Caller16() : arena_(1 << 20, 0xCC) {
    bridge_ = Thunk16BridgeNew(&Caller16::Map, this);
  }
  ~Caller16() { Thunk16BridgeDelete(bridge_); }
  Thunk16Bridge *bridge() const { return bridge_; }

  // Places bytes in the arena and returns their far pointer.
  uint32_t Put(const void *bytes, size_t size) {
    const uint32_t far = kBase + static_cast<uint32_t>(used_);
    std::memcpy(&arena_[used_], bytes, size);
    used_ += (size + 7) & ~size_t{7};
    return far;
  }
  uint32_t Reserve(size_t size) {
    std::vector<uint8_t> zeros(size, 0);
    return Put(zeros.data(), size);
  }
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
    return far == 0 ? nullptr : self->At(far);
  }
  std::vector<uint8_t> arena_;
  size_t used_ = 0;
  Thunk16Bridge *bridge_;
};

// Builds an argument list at the 16-bit widths.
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

enum Target {
  kHalftoneDelete, kHalftone, kHalftoneSetResource, kHalftoneNew, kCmGetLut, kCmTranslate,
  kCmDelete, kCmSetResource, kCmNew, kPreviewTranslate, kPreviewDelete, kPreviewNew
};

// The 36-byte DeviceRecord form with twelve words.
std::vector<uint8_t> DeviceForm(const int16_t (&words)[12]) {
  std::vector<uint8_t> form(36, 0);
  std::memcpy(form.data(), words, 24);
  const uint32_t junk = 0xDEADBEEF;  // far pointers inside the record are never used
  for (int i = 0; i < 3; ++i) std::memcpy(&form[24 + 4 * i], &junk, 4);
  return form;
}

TEST(Thunk16Bridge, ArgumentBytesInTargetOrder) {
  const int32_t expected[12] = {4, 32, 12, 24, 4, 22, 4, 12, 36, 22, 4, 30};
  for (int t = 0; t < 12; ++t) EXPECT_EQ(Thunk16ArgumentBytes(t), expected[t]) << t;
  EXPECT_EQ(Thunk16ArgumentBytes(-1), -1);
  EXPECT_EQ(Thunk16ArgumentBytes(12), -1);
}

TEST(Thunk16Bridge, UnknownTargetCallsNothing) {
  Caller16 caller;
  const uint8_t zeros[64] = {};
  Thunk16Bridge *bridge = Thunk16BridgeNew([](uint32_t, void *) -> void * { return nullptr; }, nullptr);
  EXPECT_EQ(Thunk16Call(bridge, 12, zeros), 0xFFFFu);
  EXPECT_EQ(Thunk16Call(bridge, -3, zeros), 0xFFFFu);
  EXPECT_EQ(Thunk16Call(nullptr, 0, zeros), 0xFFFFu);
  Thunk16BridgeDelete(bridge);
  EXPECT_EQ(Thunk16BridgeNew(nullptr, nullptr), nullptr);
}

// Creates a translator through the frames and returns its token.
uint32_t NewTranslator(Caller16 &caller, const int16_t (&words)[12], int16_t sharpen,
                       int16_t layout, uint32_t *status) {
  const std::vector<uint8_t> device = DeviceForm(words);
  const uint32_t deviceFar = caller.Put(device.data(), device.size());
  uint8_t extraForm[6] = {static_cast<uint8_t>(sharpen), static_cast<uint8_t>(sharpen >> 8),
                          0xEF, 0xBE, 0xAD, 0xDE};
  const uint32_t extraFar = caller.Put(extraForm, sizeof extraForm);
  const uint32_t variable = caller.Reserve(4);
  Args a;
  a.D32(deviceFar).D32(0).D32(0).D32(0).D32(extraFar).D32(0).W16(layout).D32(variable);
  *status = caller.Call(kPreviewNew, a.bytes);
  return caller.Dword(variable);
}

TEST(Thunk16Bridge, PreviewRunsEndToEndWithCountsAbove32767) {
  Caller16 caller;
  const int16_t words[12] = {0, 0, 0, 0, 0, 0, 0};
  uint32_t status = 1;
  const uint32_t token = NewTranslator(caller, words, 0, 1, &status);
  ASSERT_EQ(status, 0u);
  ASSERT_NE(token, 0u);

  // 40000 pixels: the count is widened unsigned, so all of them arrive.
  const uint32_t count = 40000;
  std::vector<uint8_t> pixels(count * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const uint32_t source = caller.Put(pixels.data(), pixels.size());
  const uint32_t destination = caller.Reserve(pixels.size());
  Args t;
  t.D32(token).W16(static_cast<int32_t>(count)).D32(source).D32(destination).D32(0).D32(0);
  EXPECT_EQ(caller.Call(kPreviewTranslate, t.bytes), 0u);
  EXPECT_EQ(std::memcmp(caller.At(destination), pixels.data(), pixels.size()), 0);

  Args d;
  d.D32(token);
  EXPECT_EQ(caller.Call(kPreviewDelete, d.bytes), 0u);
  // The token is gone with its object: a second delete names no object.
  EXPECT_EQ(caller.Call(kPreviewDelete, d.bytes), 259u);
}

TEST(Thunk16Bridge, EveryAllocationFailureIsReportedAndLeavesNothing) {
  // The bridge, the translator and the token table each fail once: no bridge,
  // or 257 with no object handed out, and nothing left behind.
  const int allocations = kohalf_testing::SweepAllocationFailures([](int) {
    Caller16 caller;
    if (caller.bridge() == nullptr) return false;
    const int16_t words[12] = {};
    uint32_t status = 1;
    const uint32_t token = NewTranslator(caller, words, 0, 1, &status);
    if (status != 0) {
      EXPECT_EQ(status, 257u);
      EXPECT_EQ(token, 0u);
      return false;
    }
    Args d;
    d.D32(token);
    EXPECT_EQ(caller.Call(kPreviewDelete, d.bytes), 0u);
    return true;
  });
  EXPECT_EQ(allocations, 3);
}

TEST(Thunk16Bridge, ManyObjectsGetDistinctTokensAndFreedOnesAreReused) {
  Caller16 caller;
  const int16_t words[12] = {};
  std::vector<uint32_t> tokens;
  for (int i = 0; i < 40; ++i) {  // past the first growth of the token table
    uint32_t status = 1;
    tokens.push_back(NewTranslator(caller, words, 0, 1, &status));
    ASSERT_EQ(status, 0u);
    for (int j = 0; j < i; ++j) ASSERT_NE(tokens[j], tokens[i]);
  }
  Args d;
  d.D32(tokens[7]);
  ASSERT_EQ(caller.Call(kPreviewDelete, d.bytes), 0u);
  uint32_t status = 1;
  EXPECT_EQ(NewTranslator(caller, words, 0, 1, &status), tokens[7]) << "a freed token is taken again";
  for (uint32_t token : tokens) {
    Args del;
    del.D32(token);
    EXPECT_EQ(caller.Call(kPreviewDelete, del.bytes), 0u);
  }
}

TEST(Thunk16Bridge, RecordWordsAreSignExtended) {
  Caller16 caller;
  // brightness -1 is accepted; 51 (0x33) is refused, and a word 0xFFCD is -51.
  const int16_t ok[12] = {0, -1, -50, 0, 0, 0, 0};
  uint32_t status = 1;
  uint32_t token = NewTranslator(caller, ok, 0, 3, &status);
  EXPECT_EQ(status, 0u);
  Args d;
  d.D32(token);
  EXPECT_EQ(caller.Call(kPreviewDelete, d.bytes), 0u);

  const int16_t refused[12] = {0, 0, 0, 0, 0, -51, 0};
  token = NewTranslator(caller, refused, 0, 3, &status);
  EXPECT_EQ(status, 513u);
  ASSERT_NE(token, 0u) << "a refused translator is still handed out";
  Args d2;
  d2.D32(token);
  EXPECT_EQ(caller.Call(kPreviewDelete, d2.bytes), 0u);

  // pixelLayout -1 (0xFFFF) is widened to -1 and refused as an unknown layout.
  token = NewTranslator(caller, ok, 0, -1, &status);
  EXPECT_EQ(status, 515u);
  Args d3;
  d3.D32(token);
  EXPECT_EQ(caller.Call(kPreviewDelete, d3.bytes), 0u);
}

TEST(Thunk16Bridge, NullRecordIsRefusedNotRead) {
  Caller16 caller;
  const uint32_t variable = caller.Reserve(4);
  Args a;
  a.D32(0).D32(0).D32(0).D32(0).D32(0).D32(0).W16(1).D32(variable);
  EXPECT_EQ(caller.Call(kPreviewNew, a.bytes), 513u);
  EXPECT_EQ(caller.Dword(variable), 0u);
}

TEST(Thunk16Bridge, StatusReachesTheCallerAsItsLow16Bits) {
  Caller16 caller;
  // A null translator: 258 for translation, 259 for deletion.
  Args t;
  t.D32(0).W16(5).D32(0).D32(0).D32(0).D32(0);
  EXPECT_EQ(caller.Call(kPreviewTranslate, t.bytes), 258u);
  Args d;
  d.D32(12345);  // an unknown token names no object
  EXPECT_EQ(caller.Call(kPreviewDelete, d.bytes), 259u);
}

TEST(Thunk16Bridge, InOutIdentifierIsWidenedAndWrittenBackAsLow16Bits) {
  Caller16 caller;
  // CmNewThk sets the identifier to 0 (or leaves it, if creation is not
  // available); the word -1 must come back as 0xFFFF when the module writes -1.
  const int16_t words[12] = {};
  const std::vector<uint8_t> device = DeviceForm(words);
  const uint32_t deviceFar = caller.Put(device.data(), device.size());
  uint8_t params[24] = {};
  params[0] = 3;  // method
  const uint32_t paramsFar = caller.Put(params, sizeof params);
  const int16_t minusOne = -1;
  const uint32_t id = caller.Put(&minusOne, 2);
  const uint32_t variable = caller.Reserve(4);
  Args a;
  a.D32(deviceFar).D32(0).D32(0).D32(0).D32(paramsFar).D32(0).D32(0).D32(id).D32(variable);
  const uint32_t status = caller.Call(kCmNew, a.bytes);
  if (status == 0) {
    EXPECT_EQ(caller.Word(id), 0);
    const uint32_t cm = caller.Dword(variable);
    ASSERT_NE(cm, 0u);
    // CmGetLutThk hands back a full 32-bit token, distinct from the object's.
    Args g;
    g.D32(cm);
    const uint32_t lut = caller.Call(kCmGetLut, g.bytes);
    EXPECT_NE(lut, 0u);
    EXPECT_NE(lut, cm);
    EXPECT_EQ(caller.Call(kCmGetLut, g.bytes), lut) << "the same block keeps its token";
    Args d;
    d.D32(cm);
    EXPECT_EQ(caller.Call(kCmDelete, d.bytes), 0u);
  } else {
    // Nothing was written: the widened -1 comes back as the word 0xFFFF.
    EXPECT_EQ(caller.Word(id), -1);
  }
}

}  // namespace
