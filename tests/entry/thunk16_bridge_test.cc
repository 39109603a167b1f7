// thunk16_bridge_test.cc: the 16-bit argument frames: widths, widening, far
// pointers, object tokens, the option list and the write-back of
// identifiers.
#include <cstring>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32.h"
#include "color/color_resources.h"
#include "entry/caller16.h"
#include "testing/fault_injection.h"

namespace {

using kohalf_testing::Args;
using kohalf_testing::Caller16;
using kohalf_testing::DeviceForm;
using kohalf_testing::OptionsForm;
using kohalf_testing::ParamsForm;
using namespace kohalf_testing;  // the target numbers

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
                       int16_t layout, uint32_t *status, uint32_t optionsFar = 0) {
  const std::vector<uint8_t> device = DeviceForm(words);
  const uint32_t deviceFar = caller.Put(device.data(), device.size());
  uint8_t extraForm[6] = {static_cast<uint8_t>(sharpen), static_cast<uint8_t>(sharpen >> 8),
                          0xEF, 0xBE, 0xAD, 0xDE};
  const uint32_t extraFar = caller.Put(extraForm, sizeof extraForm);
  const uint32_t variable = caller.Reserve(4);
  Args a;
  a.D32(deviceFar).D32(0).D32(0).D32(optionsFar).D32(extraFar).D32(0).W16(layout).D32(variable);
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

TEST(Thunk16Bridge, ManyObjectsGetDistinctTokensAndADeletedTokenNamesNoLaterObject) {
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
  // The freed slot is taken again, under a new token; the old one is stale
  // and names neither the new translator nor anything else.
  uint32_t status = 1;
  const uint32_t again = NewTranslator(caller, words, 0, 1, &status);
  ASSERT_EQ(status, 0u);
  EXPECT_NE(again, tokens[7]);
  EXPECT_EQ(caller.Call(kPreviewDelete, d.bytes), 259u) << "a stale token deleted the next object";
  tokens[7] = again;
  for (uint32_t token : tokens) {
    Args del;
    del.D32(token);
    EXPECT_EQ(caller.Call(kPreviewDelete, del.bytes), 0u);
  }
}

TEST(Thunk16Bridge, NoTokenIsHandedOutTwice) {
  // One object at a time, created and deleted more often than a slot has
  // generations: every token is new, so none that was deleted comes back.
  Caller16 caller;
  const int16_t words[12] = {};
  std::set<uint32_t> seen;
  for (int i = 0; i < 4200; ++i) {
    uint32_t status = 1;
    const uint32_t token = NewTranslator(caller, words, 0, 1, &status);
    ASSERT_EQ(status, 0u);
    ASSERT_TRUE(seen.insert(token).second) << "token " << std::hex << token << " again at " << std::dec << i;
    Args d;
    d.D32(token);
    ASSERT_EQ(caller.Call(kPreviewDelete, d.bytes), 0u);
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

// The job's words: selectNumber 1, selectCode 5 (see JobDevice).
constexpr int16_t kJobWords[12] = {0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0};

// A complete color-management object made and fed through the frames
// (method 3, the job's selection and a 3-level color table); returns its
// token, 0 on any failure.
uint32_t NewCm(Caller16 &caller, uint32_t optionsFar = 0, int32_t *nextAfterTable = nullptr) {
  const uint32_t device = caller.Put(DeviceForm(kJobWords));
  const uint32_t params = caller.Put(ParamsForm(3, 3, 1, 72));
  const uint32_t id = caller.Reserve(2);
  const uint32_t variable = caller.Reserve(4);
  Args a;
  a.D32(device).D32(0).D32(0).D32(optionsFar).D32(params).D32(0).D32(0).D32(id).D32(variable);
  if (caller.Call(kCmNew, a.bytes) != 0) return 0;
  const uint32_t cm = caller.Dword(variable);
  const std::vector<uint8_t> resources[2] = {
      kohalf_testing::Bytes(kohalf_testing::JobSelection()),
      kohalf_testing::MakeColorTable(kohalf_testing::ColorTableRecipe{})};
  for (const std::vector<uint8_t> &r : resources) {
    Args s;
    s.D32(cm).D32(caller.Put(r)).D32(id);
    if (caller.Call(kCmSetResource, s.bytes) != 0) return 0;
  }
  if (nextAfterTable != nullptr) *nextAfterTable = caller.Word(id);
  return cm;
}

uint32_t Lut(Caller16 &caller, uint32_t cm) {
  Args g;
  g.D32(cm);
  return caller.Call(kCmGetLut, g.bytes);
}

// A hybrid halftoning object (method 3) on the LutBlock, waiting for its
// first resource; 0 on failure.
uint32_t NewHalftoner(Caller16 &caller, uint32_t lut) {
  const uint32_t params = caller.Put(ParamsForm(3, 3, 1, 72));
  const uint32_t id = caller.Reserve(2);
  const uint32_t variable = caller.Reserve(4);
  Args a;
  a.D32(params).D32(0).D32(lut).D32(0).D32(id).D32(variable);
  return caller.Call(kHalftoneNew, a.bytes) == 0 ? caller.Dword(variable) : 0;
}

uint32_t Delete(Caller16 &caller, int32_t target, uint32_t token) {
  Args d;
  d.D32(token);
  return caller.Call(target, d.bytes);
}

// One live object of every kind the bridge hands out, and a stale token of
// every kind (its object deleted).
struct Kinds {
  uint32_t translator = 0, cm = 0, lut = 0, halftoner = 0;
  uint32_t staleTranslator = 0, staleCm = 0, staleLut = 0, staleHalftoner = 0;

  explicit Kinds(Caller16 &caller) {
    uint32_t status = 1;
    staleTranslator = NewTranslator(caller, kJobWords, 0, 1, &status);
    staleCm = NewCm(caller);
    staleLut = Lut(caller, staleCm);
    staleHalftoner = NewHalftoner(caller, staleLut);
    EXPECT_EQ(Delete(caller, kHalftoneDelete, staleHalftoner), 0u);
    EXPECT_EQ(Delete(caller, kCmDelete, staleCm), 0u);
    EXPECT_EQ(Delete(caller, kPreviewDelete, staleTranslator), 0u);
    // The live objects take the freed slots again.
    translator = NewTranslator(caller, kJobWords, 0, 1, &status);
    cm = NewCm(caller);
    lut = Lut(caller, cm);
    halftoner = NewHalftoner(caller, lut);
  }
};

// Every target that takes an object, with a frame that is valid but for
// the token, and what the target answers natively for a missing object.
struct TokenCase {
  const char *name;
  int32_t target;
  uint32_t Kinds::*right;
  uint32_t refusal;
};

std::vector<uint8_t> TokenFrame(Caller16 &caller, int32_t target, uint32_t token) {
  const uint32_t buffer = caller.Reserve(4096);
  const uint32_t id = caller.Reserve(2);
  Args a;
  switch (target) {
    case kHalftone:
      a.D32(token).D32(buffer).D32(buffer + 2048).D32(16).W16(0).W16(8).W16(0).W16(0).W16(0).W16(0).D32(0);
      break;
    case kHalftoneSetResource:
    case kCmSetResource:
      a.D32(token).D32(buffer).D32(id);
      break;
    case kHalftoneNew:
      a.D32(caller.Put(ParamsForm(3, 3, 1, 72))).D32(0).D32(token).D32(0).D32(id).D32(caller.Reserve(4));
      break;
    case kCmTranslate:
    case kPreviewTranslate:
      a.D32(token).W16(8).D32(buffer).D32(buffer + 2048).D32(0).D32(0);
      break;
    default:
      a.D32(token);
  }
  return a.bytes;
}

TEST(Thunk16Bridge, TokenOfAnotherKindStaleOrUnknownIsRefusedAndTouchesNothing) {
  Caller16 caller;
  const Kinds kinds(caller);
  ASSERT_NE(kinds.halftoner, 0u);
  ASSERT_NE(kinds.lut, 0u);
  // Tokens are typed: no two kinds share a value, nor a stale token a live one.
  const uint32_t all[8] = {kinds.translator,      kinds.cm,      kinds.lut,      kinds.halftoner,
                           kinds.staleTranslator, kinds.staleCm, kinds.staleLut, kinds.staleHalftoner};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < i; ++j) ASSERT_NE(all[i], all[j]) << i << " " << j;
  }

  const TokenCase cases[] = {
      {"HalftoneDeleteThk", kHalftoneDelete, &Kinds::halftoner, 256},
      {"HalftoneThk", kHalftone, &Kinds::halftoner, 256},
      {"HalftoneSetResourceThk", kHalftoneSetResource, &Kinds::halftoner, 256},
      {"HalftoneNewThk (lut)", kHalftoneNew, &Kinds::lut, 514},
      {"CmGetLutThk", kCmGetLut, &Kinds::cm, 0},
      {"CmTranslateColorsThk", kCmTranslate, &Kinds::cm, 258},
      {"CmDeleteThk", kCmDelete, &Kinds::cm, 258},
      {"CmSetResourceThk", kCmSetResource, &Kinds::cm, 258},
      {"PreviewTranslateColorsThk", kPreviewTranslate, &Kinds::translator, 258},
      {"PreviewDeleteThk", kPreviewDelete, &Kinds::translator, 259},
  };
  uint32_t Kinds::*const live[] = {&Kinds::translator, &Kinds::cm, &Kinds::lut, &Kinds::halftoner};
  uint32_t Kinds::*const stale[] = {&Kinds::staleTranslator, &Kinds::staleCm, &Kinds::staleLut,
                                    &Kinds::staleHalftoner};
  const int before = MemLiveBlocks();
  for (const TokenCase &c : cases) {
    std::vector<uint32_t> refused = {0, 0x00012345, 0xFFFFFFFF, kinds.*(c.right) + 1,
                                     kinds.*(c.right) ^ 0x00010000};
    for (auto member : live) {
      if (member != c.right) refused.push_back(kinds.*member);
    }
    for (auto member : stale) refused.push_back(kinds.*member);
    for (uint32_t token : refused) {
      EXPECT_EQ(caller.Call(c.target, TokenFrame(caller, c.target, token)), c.refusal)
          << c.name << " with token " << std::hex << token;
      EXPECT_EQ(MemLiveBlocks(), before) << c.name << " with token " << std::hex << token;
    }
  }

  // Every object is as it was: each still answers to its own token.
  EXPECT_EQ(caller.Call(kPreviewTranslate, TokenFrame(caller, kPreviewTranslate, kinds.translator)), 0u);
  EXPECT_EQ(caller.Call(kCmTranslate, TokenFrame(caller, kCmTranslate, kinds.cm)), 0u);
  EXPECT_EQ(Lut(caller, kinds.cm), kinds.lut);
  EXPECT_EQ(caller.Call(kHalftone, TokenFrame(caller, kHalftone, kinds.halftoner)), 512u)
      << "the halftoner still waits for its resources";
  EXPECT_EQ(Delete(caller, kHalftoneDelete, kinds.halftoner), 0u);
  EXPECT_EQ(Delete(caller, kCmDelete, kinds.cm), 0u);
  EXPECT_EQ(Delete(caller, kPreviewDelete, kinds.translator), 0u);
  // The LutBlock's token went with its object.
  EXPECT_EQ(caller.Call(kHalftoneNew, TokenFrame(caller, kHalftoneNew, kinds.lut)), 514u);
}

// A frame whose far pointer at `offset` is replaced: every target refuses a
// pointer its map refuses, and a null one where it would dereference it,
// with its status for a bad argument, calling nothing.
struct PointerCase {
  const char *name;
  int32_t target;
  std::vector<int> offsets;  // of the far pointers in the frame
  std::vector<int> required; // of those that must not be null
  std::vector<int> extents;  // of records, identifiers and variables (more than one byte)
  uint32_t refusal;
};

std::vector<uint8_t> ValidFrame(Caller16 &caller, const Kinds &kinds, int32_t target) {
  const uint32_t device = caller.Put(DeviceForm(kJobWords));
  const uint8_t extraForm[6] = {0, 0, 0, 0, 0, 0};
  Args a;
  switch (target) {
    case kPreviewNew:
      a.D32(device).D32(device).D32(device).D32(0).D32(caller.Put(extraForm, 6)).D32(device).W16(1)
          .D32(caller.Reserve(4));
      return a.bytes;
    case kCmNew:
      a.D32(device).D32(device).D32(device).D32(0).D32(caller.Put(ParamsForm(3, 3, 1, 72))).D32(device)
          .D32(device).D32(caller.Reserve(2)).D32(caller.Reserve(4));
      return a.bytes;
    case kHalftoneNew: {
      std::vector<uint8_t> frame = TokenFrame(caller, target, kinds.lut);
      const uint32_t some = caller.Reserve(4);
      std::memcpy(&frame[4], &some, 4);  // callerData
      return frame;
    }
    case kHalftone: {
      std::vector<uint8_t> frame = TokenFrame(caller, target, kinds.halftoner);
      const uint32_t some = caller.Reserve(4);
      std::memcpy(&frame[28], &some, 4);  // reservedPointer
      return frame;
    }
    case kCmTranslate:
    case kPreviewTranslate: {
      std::vector<uint8_t> frame =
          TokenFrame(caller, target, target == kCmTranslate ? kinds.cm : kinds.translator);
      const uint32_t some = caller.Reserve(4);
      std::memcpy(&frame[18], &some, 4);  // sparePointer
      return frame;
    }
    default:
      return TokenFrame(caller, target, target == kCmSetResource ? kinds.cm : kinds.halftoner);
  }
}

TEST(Thunk16Bridge, FarPointerTheMapRefusesRefusesTheCall) {
  Caller16 caller;
  const Kinds kinds(caller);
  ASSERT_NE(kinds.halftoner, 0u);
  const PointerCase cases[] = {
      {"HalftoneThk", kHalftone, {4, 8, 28}, {4, 8}, {}, 256},
      {"HalftoneSetResourceThk", kHalftoneSetResource, {4, 8}, {4}, {8}, 256},
      {"HalftoneNewThk", kHalftoneNew, {0, 4, 12, 16, 20}, {16, 20}, {0, 16, 20}, 513},
      {"CmTranslateColorsThk", kCmTranslate, {6, 10, 18}, {}, {}, 513},
      {"CmSetResourceThk", kCmSetResource, {4, 8}, {}, {8}, 513},
      {"CmNewThk", kCmNew, {0, 4, 8, 12, 16, 20, 24, 28, 32}, {28, 32}, {0, 16, 28, 32}, 513},
      {"PreviewTranslateColorsThk", kPreviewTranslate, {6, 10, 18}, {6, 10}, {}, 258},
      {"PreviewNewThk", kPreviewNew, {0, 4, 8, 12, 16, 20, 26}, {26}, {0, 16, 26}, 513},
  };
  const int before = MemLiveBlocks();
  for (const PointerCase &c : cases) {
    std::vector<std::pair<int, uint32_t>> variants;
    for (int offset : c.offsets) variants.emplace_back(offset, Caller16::kRefused);
    for (int offset : c.required) variants.emplace_back(offset, 0u);
    // A record, identifier or variable whose last byte lies past the
    // caller's memory.
    for (int offset : c.extents) variants.emplace_back(offset, Caller16::AtEnd(1));
    for (const auto &[offset, far] : variants) {
      std::vector<uint8_t> frame = ValidFrame(caller, kinds, c.target);
      uint32_t variable = 0;
      if (c.target == kPreviewNew || c.target == kCmNew || c.target == kHalftoneNew) {
        std::memcpy(&variable, &frame[frame.size() - 4], 4);
      }
      std::memcpy(&frame[static_cast<size_t>(offset)], &far, 4);
      const uint32_t status = caller.Call(c.target, frame);
      EXPECT_EQ(status, c.refusal) << c.name << " with " << std::hex << far << " at " << std::dec << offset;
      EXPECT_EQ(MemLiveBlocks(), before) << c.name << ": a refused call left an object, offset " << offset;
      if (variable != 0 && variable != far) {
        EXPECT_EQ(caller.Dword(variable), 0u) << c.name;
      }
    }
  }
  EXPECT_EQ(Delete(caller, kHalftoneDelete, kinds.halftoner), 0u);
  EXPECT_EQ(Delete(caller, kCmDelete, kinds.cm), 0u);
  EXPECT_EQ(Delete(caller, kPreviewDelete, kinds.translator), 0u);
}

TEST(Thunk16Bridge, OptionListIsReadInItsWireFormThroughTheMap) {
  Caller16 caller;
  std::vector<uint8_t> inverse(768);
  for (int i = 0; i < 768; ++i) inverse[i] = static_cast<uint8_t>(255 - i % 256);
  const uint32_t curves = caller.Put(inverse);
  const int32_t lowGamma = 50, fineGamma = 200;
  const uint32_t low = caller.Put(&lowGamma, 4), fine = caller.Put(&fineGamma, 4);
  // A 16-bit caller's data need not be aligned: gamma 50 one byte in.
  const uint8_t oddGamma[5] = {0, 50, 0, 0, 0};
  const uint32_t unaligned = caller.Put(oddGamma, 5);
  const int16_t curvesMode[12] = {1};  // adjustMode 1: only with previewCurves

  struct Case {
    const char *name;
    std::vector<uint8_t> list;  // empty: the far pointer is `far` itself
    uint32_t far;
    bool curvesMode;
    uint32_t status;
  };
  const Case cases[] = {
      {"curves", OptionsForm({{7, fine}, {256, curves}}), 0, true, 0},
      {"gamma read", OptionsForm({{1, low}}), 0, false, 514},
      {"gamma in range", OptionsForm({{1, fine}, {1, low}}), 0, false, 0},
      {"gamma unaligned", OptionsForm({{1, unaligned + 1}}), 0, false, 514},
      {"count 0", OptionsForm({{1, low}}, 0), 0, false, 0},
      {"negative count", OptionsForm({{1, low}}, -3), 0, false, 0},
      {"null value", OptionsForm({{256, 0}}), 0, false, 0},
      {"value refused", OptionsForm({{256, Caller16::kRefused}}), 0, true, 513},
      {"value past memory", OptionsForm({{256, Caller16::AtEnd(100)}}), 0, true, 513},
      {"gamma past memory", OptionsForm({{1, Caller16::AtEnd(2)}}), 0, false, 513},
      {"list refused", {}, Caller16::kRefused, false, 513},
      {"count past memory", {}, Caller16::AtEnd(12), false, 513},
      {"huge count", OptionsForm({{1, low}}, 0x7FFFFFFF), 0, false, 513},
      {"count past 32 bits", OptionsForm({{1, low}}, 0x20000000), 0, false, 513},
  };
  // Count 2 in the last 12 bytes of memory: the second entry lies past it.
  const std::vector<uint8_t> tail = OptionsForm({{1, fine}, {1, fine}});
  std::memcpy(caller.At(Caller16::AtEnd(12)), tail.data(), 12);

  uint32_t first = 1;  // the token table's block, which stays
  ASSERT_EQ(Delete(caller, kPreviewDelete, NewTranslator(caller, kJobWords, 0, 1, &first)), 0u);
  const int before = MemLiveBlocks();
  for (const Case &c : cases) {
    const uint32_t far = c.list.empty() ? c.far : caller.Put(c.list);
    uint32_t status = 1;
    const int16_t(&words)[12] = c.curvesMode ? curvesMode : kJobWords;
    const uint32_t token = NewTranslator(caller, words, 0, 1, &status, far);
    EXPECT_EQ(status, c.status) << c.name;
    if (status == 513) {
      EXPECT_EQ(token, 0u) << c.name;
      EXPECT_EQ(MemLiveBlocks(), before) << c.name;
      continue;
    }
    ASSERT_NE(token, 0u) << c.name;
    if (c.curvesMode && status == 0) {
      const uint8_t pixel[3] = {10, 20, 30};
      const uint32_t p = caller.Put(pixel, 3);
      Args t;
      t.D32(token).W16(1).D32(p).D32(p).D32(0).D32(0);
      EXPECT_EQ(caller.Call(kPreviewTranslate, t.bytes), 0u);
      EXPECT_EQ(caller.At(p)[0], 245);
      EXPECT_EQ(caller.At(p)[1], 235);
      EXPECT_EQ(caller.At(p)[2], 225);
    }
    EXPECT_EQ(Delete(caller, kPreviewDelete, token), 0u) << c.name;
    EXPECT_EQ(MemLiveBlocks(), before) << c.name;
  }
}

TEST(Thunk16Bridge, ColorObjectReadsItsCalibrationOptionAfterCreation) {
  // The calibration block is read when the color table has been loaded, so
  // the converted list lives with the object until its delete.
  Caller16 caller;
  const uint32_t block = caller.Put(kohalf_testing::CalibrationOptionData(0, {60, 40, 50, 50}));
  const uint32_t list = caller.Put(OptionsForm({{512, block}}));
  uint32_t first = 1;  // the token table's block, which stays
  ASSERT_EQ(Delete(caller, kPreviewDelete, NewTranslator(caller, kJobWords, 0, 1, &first)), 0u);
  const int before = MemLiveBlocks();
  int32_t next = 0;
  const uint32_t cm = NewCm(caller, list, &next);
  ASSERT_NE(cm, 0u);
  EXPECT_EQ(next, 980) << "the calibration option did not reach the object";
  EXPECT_EQ(Delete(caller, kCmDelete, cm), 0u);
  EXPECT_EQ(MemLiveBlocks(), before);

  // Without the option the table is complete at once.
  const uint32_t plain = NewCm(caller, 0, &next);
  EXPECT_EQ(next, -1);
  EXPECT_EQ(Delete(caller, kCmDelete, plain), 0u);
}

}  // namespace
