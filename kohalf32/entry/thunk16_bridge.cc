// thunk16_bridge.cc: the 16-bit argument frames. Each target reads the
// 16-bit caller's argument bytes (first argument at offset 0, far pointers
// and records 4 bytes, 16-bit values 2 bytes, 32-bit values 4 bytes), maps
// far pointers through the caller's map, widens records and 16-bit values,
// calls the entry point, writes the in/out identifiers back as their low 16
// bits and returns the low 16 bits of the status.
//
// Objects cross as 32-bit tokens: on a 64-bit target a native address does
// not fit, so the bridge hands out small non-zero tokens and maps them back;
// a token is dropped when its object is deleted (a LutBlock's token with its
// color-management object's). The bridge and its token table live in the
// module's own memory blocks, so allocation failures reach them as well.
#include <cstring>

#include "kohalf32.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"

struct Thunk16Bridge {
  struct Token {
    void *object;    // null: free
    uint32_t owner;  // token of the object this one belongs to, or 0
  };
  FarPointerMap map;
  void *mapContext;
  Token *tokens;    // token t names tokens[t - 1]; a block of `capacity`
  uint32_t count;   // tokens handed out so far (used or freed again)
  uint32_t capacity;
  MemHandle tokensHandle;
  MemHandle selfHandle;
};

namespace kohalf {
namespace {

enum Target : int32_t {
  kHalftoneDelete, kHalftone, kHalftoneSetResource, kHalftoneNew, kCmGetLut, kCmTranslateColors,
  kCmDelete, kCmSetResource, kCmNew, kPreviewTranslateColors, kPreviewDelete, kPreviewNew,
  kTargetCount
};

constexpr int32_t kArgumentBytes[kTargetCount] = {4, 32, 12, 24, 4, 22, 4, 12, 36, 22, 4, 30};
constexpr uint32_t kBadCall = 0xFFFF;

uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Signed16(const uint8_t *p) { return static_cast<int16_t>(Le16(p)); }
int32_t Unsigned16(const uint8_t *p) { return Le16(p); }

uint32_t Low16(StatusCode status) { return static_cast<uint32_t>(status) & 0xFFFF; }

// The reader of one argument list.
class Frame {
 public:
  Frame(Thunk16Bridge &bridge, const uint8_t *arguments) : bridge_(bridge), p_(arguments) {}

  uint32_t Value32() { return Take(4, Le32(p_)); }
  int32_t Signed16Value() { return Take(2, Signed16(p_)); }
  uint32_t Unsigned16Value() { return Take(2, static_cast<uint32_t>(Unsigned16(p_))); }

  // A far pointer translated for the duration of the call; 0 stays null.
  void *Pointer() {
    const uint32_t far = Value32();
    return far == 0 ? nullptr : bridge_.map(far, bridge_.mapContext);
  }

  // An object token mapped back to its object; 0 or an unknown token: null.
  void *Object() {
    const uint32_t token = Value32();
    if (token == 0 || token > bridge_.count) return nullptr;
    return bridge_.tokens[token - 1].object;
  }
  uint32_t PeekToken() const { return Le32(p_); }

 private:
  template <typename T>
  T Take(int bytes, T value) {
    p_ += bytes;
    return value;
  }
  Thunk16Bridge &bridge_;
  const uint8_t *p_;
};

// Token of `object` (an existing one, else a new one); 0 when memory fails.
uint32_t TokenFor(Thunk16Bridge &bridge, void *object, uint32_t owner) {
  for (uint32_t i = 0; i < bridge.count; ++i) {
    if (bridge.tokens[i].object == object) return i + 1;
  }
  for (uint32_t i = 0; i < bridge.count; ++i) {
    if (bridge.tokens[i].object == nullptr) {
      bridge.tokens[i] = {object, owner};
      return i + 1;
    }
  }
  if (bridge.count == bridge.capacity) {
    // Grow the table into a block twice as large.
    const uint32_t capacity = bridge.capacity == 0 ? 16 : 2 * bridge.capacity;
    MemHandle handle = nullptr;
    void *address = nullptr;
    if (MemAllocLocked(capacity * static_cast<uint32_t>(sizeof(Thunk16Bridge::Token)), true, &handle,
                       &address) != kStatusOk) {
      return 0;
    }
    auto *grown = static_cast<Thunk16Bridge::Token *>(address);
    if (bridge.count > 0) std::memcpy(grown, bridge.tokens, bridge.count * sizeof(Thunk16Bridge::Token));
    if (bridge.tokensHandle != nullptr) (void)MemFree(bridge.tokensHandle);
    bridge.tokens = grown;
    bridge.tokensHandle = handle;
    bridge.capacity = capacity;
  }
  bridge.tokens[bridge.count] = {object, owner};
  return ++bridge.count;
}

// Drops a token and every token owned by it.
void DropToken(Thunk16Bridge &bridge, uint32_t token) {
  if (token == 0 || token > bridge.count) return;
  bridge.tokens[token - 1] = {nullptr, 0};
  for (uint32_t i = 0; i < bridge.count; ++i) {
    if (bridge.tokens[i].owner == token) bridge.tokens[i] = {nullptr, 0};
  }
}

// In/out identifier: a far pointer to a signed 16-bit word.
struct InOutId {
  uint8_t *word = nullptr;
  int32_t value = 0;
  int32_t *Widened() {
    if (word == nullptr) return nullptr;
    value = Signed16(word);
    return &value;
  }
  void WriteBack() const {
    if (word == nullptr) return;
    const auto low = static_cast<uint16_t>(value);
    word[0] = static_cast<uint8_t>(low);
    word[1] = static_cast<uint8_t>(low >> 8);
  }
};

void WriteToken(void *variable, uint32_t token) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(token), static_cast<uint8_t>(token >> 8),
                            static_cast<uint8_t>(token >> 16), static_cast<uint8_t>(token >> 24)};
  std::memcpy(variable, bytes, 4);
}

// Stores a new object's token in the caller's 32-bit variable. When no
// token can be had the object is released with `destroy` and 257 replaces
// the status.
StatusCode HandOut(Thunk16Bridge &bridge, void *object, void *variable, StatusCode status,
                   StatusCode (*destroy)(void *)) {
  if (object == nullptr || variable == nullptr) return status;
  const uint32_t token = TokenFor(bridge, object, 0);
  if (token == 0) {
    (void)destroy(object);
    return kStatusNoMemory;
  }
  WriteToken(variable, token);
  return status;
}

// The 36-byte DeviceRecord form: twelve signed words, then three far
// pointers copied unchanged (the entry point replaces them).
bool WidenDevice(const uint8_t *form, DeviceRecord *record) {
  if (form == nullptr) return false;
  int32_t *fields = &record->adjustMode;
  for (int i = 0; i < 12; ++i) fields[i] = Signed16(form + 2 * i);
  record->spareData1 = reinterpret_cast<void *>(static_cast<uintptr_t>(Le32(form + 24)));
  record->spareData2 = reinterpret_cast<void *>(static_cast<uintptr_t>(Le32(form + 28)));
  record->options = reinterpret_cast<const OptionList *>(static_cast<uintptr_t>(Le32(form + 32)));
  return true;
}

// The 6-byte PreviewExtra form: a signed word and a far pointer.
bool WidenExtra(const uint8_t *form, PreviewExtra *record) {
  if (form == nullptr) return false;
  record->sharpenMode = Signed16(form);
  record->extraData = reinterpret_cast<void *>(static_cast<uintptr_t>(Le32(form + 2)));
  return true;
}

// The 24-byte HalftoneParams form: nine signed words for offsets 0 to 32,
// maxPixels unsigned, callerData a 32-bit value.
bool WidenParams(const uint8_t *form, HalftoneParams *record) {
  if (form == nullptr) return false;
  int32_t *fields = &record->method;
  for (int i = 0; i < 9; ++i) fields[i] = Signed16(form + 2 * i);
  record->maxPixels = Unsigned16(form + 18);
  record->callerData = reinterpret_cast<void *>(static_cast<uintptr_t>(Le32(form + 20)));
  return true;
}

uint32_t CallPreviewNew(Thunk16Bridge &bridge, Frame &f) {
  DeviceRecord device{};
  PreviewExtra extra{};
  const bool haveDevice = WidenDevice(static_cast<const uint8_t *>(f.Pointer()), &device);
  void *spare1 = f.Pointer();
  void *spare2 = f.Pointer();
  const auto *options = static_cast<const OptionList *>(f.Pointer());
  const bool haveExtra = WidenExtra(static_cast<const uint8_t *>(f.Pointer()), &extra);
  void *extraData = f.Pointer();
  const int32_t layout = f.Signed16Value();
  void *variable = f.Pointer();
  void *translator = nullptr;
  StatusCode status = PreviewNewThk(haveDevice ? &device : nullptr, spare1, spare2, options,
                                    haveExtra ? &extra : nullptr, extraData, layout, &translator);
  status = HandOut(bridge, translator, variable, status, PreviewDeleteThk);
  return Low16(status);
}

uint32_t CallCmNew(Thunk16Bridge &bridge, Frame &f) {
  DeviceRecord device{};
  HalftoneParams params{};
  const bool haveDevice = WidenDevice(static_cast<const uint8_t *>(f.Pointer()), &device);
  void *spare1 = f.Pointer();
  void *spare2 = f.Pointer();
  const auto *options = static_cast<const OptionList *>(f.Pointer());
  const bool haveParams = WidenParams(static_cast<const uint8_t *>(f.Pointer()), &params);
  void *callerData = f.Pointer();
  void *reserved = f.Pointer();
  InOutId id{static_cast<uint8_t *>(f.Pointer())};
  void *variable = f.Pointer();
  void *cm = nullptr;
  StatusCode status = CmNewThk(haveDevice ? &device : nullptr, spare1, spare2, options,
                               haveParams ? &params : nullptr, callerData, reserved,
                               id.Widened(), &cm);
  id.WriteBack();
  status = HandOut(bridge, cm, variable, status, CmDeleteThk);
  return Low16(status);
}

uint32_t CallHalftoneNew(Thunk16Bridge &bridge, Frame &f) {
  HalftoneParams params{};
  const bool haveParams = WidenParams(static_cast<const uint8_t *>(f.Pointer()), &params);
  void *callerData = f.Pointer();
  auto *lut = static_cast<LutBlock *>(f.Object());
  void *reserved = f.Pointer();
  InOutId id{static_cast<uint8_t *>(f.Pointer())};
  void *variable = f.Pointer();
  void *halftoner = nullptr;
  StatusCode status = HalftoneNewThk(haveParams ? &params : nullptr, callerData, lut, reserved,
                                     id.Widened(), &halftoner);
  id.WriteBack();
  status = HandOut(bridge, halftoner, variable, status, HalftoneDeleteThk);
  return Low16(status);
}

// Set resource of either family: object, data pointer, in/out identifier.
uint32_t CallSetResource(Frame &f, StatusCode (*call)(void *, const uint8_t *, int32_t *)) {
  void *object = f.Object();
  const auto *data = static_cast<const uint8_t *>(f.Pointer());
  InOutId id{static_cast<uint8_t *>(f.Pointer())};
  const StatusCode status = call(object, data, id.Widened());
  id.WriteBack();
  return Low16(status);
}

// Delete of any family; the token goes once the object is gone.
uint32_t CallDelete(Thunk16Bridge &bridge, Frame &f, StatusCode (*call)(void *)) {
  const uint32_t token = f.PeekToken();
  void *object = f.Object();
  const StatusCode status = call(object);
  if (status == kStatusOk && object != nullptr) DropToken(bridge, token);
  return Low16(status);
}

uint32_t CallHalftone(Frame &f) {
  void *halftoner = f.Object();
  const auto *source = static_cast<const uint8_t *>(f.Pointer());
  auto *destination = static_cast<uint8_t *>(f.Pointer());
  const auto planeStride = static_cast<int32_t>(f.Value32());
  const int32_t bitOffset = f.Signed16Value();
  const uint32_t pixelCount = f.Unsigned16Value();
  const uint32_t startX = f.Unsigned16Value();
  const uint32_t spare = f.Unsigned16Value();
  const uint32_t row = f.Unsigned16Value();
  const int32_t reservedFlag = f.Signed16Value();
  void *reservedPointer = f.Pointer();
  return Low16(HalftoneThk(halftoner, source, destination, planeStride, bitOffset, pixelCount,
                           startX, spare, row, reservedFlag, reservedPointer));
}

uint32_t CallCmGetLut(Thunk16Bridge &bridge, Frame &f) {
  const uint32_t owner = f.PeekToken();
  void *cm = f.Object();
  LutBlock *lut = CmGetLutThk(cm);
  return lut == nullptr ? 0 : TokenFor(bridge, lut, owner);
}

uint32_t CallCmTranslate(Frame &f) {
  void *cm = f.Object();
  const int32_t count = f.Signed16Value();
  const auto *source = static_cast<const uint8_t *>(f.Pointer());
  auto *destination = static_cast<uint8_t *>(f.Pointer());
  const auto spareValue = static_cast<int32_t>(f.Value32());
  void *sparePointer = f.Pointer();
  return Low16(CmTranslateColorsThk(cm, count, source, destination, spareValue, sparePointer));
}

uint32_t CallPreviewTranslate(Frame &f) {
  void *translator = f.Object();
  const uint32_t count = f.Unsigned16Value();
  const auto *source = static_cast<const uint8_t *>(f.Pointer());
  auto *destination = static_cast<uint8_t *>(f.Pointer());
  const auto spareValue = static_cast<int32_t>(f.Value32());
  void *sparePointer = f.Pointer();
  return Low16(
      PreviewTranslateColorsThk(translator, count, source, destination, spareValue, sparePointer));
}

}  // namespace
}  // namespace kohalf

extern "C" {

KOHALF32_EXPORT Thunk16Bridge *Thunk16BridgeNew(FarPointerMap map, void *mapContext) {
  if (map == nullptr) return nullptr;
  MemHandle handle = nullptr;
  void *address = nullptr;
  if (kohalf::MemAllocLocked(sizeof(Thunk16Bridge), true, &handle, &address) != kohalf::kStatusOk) {
    return nullptr;
  }
  auto *bridge = static_cast<Thunk16Bridge *>(address);
  bridge->map = map;
  bridge->mapContext = mapContext;
  bridge->selfHandle = handle;
  return bridge;
}

KOHALF32_EXPORT void Thunk16BridgeDelete(Thunk16Bridge *bridge) {
  if (bridge == nullptr) return;
  if (bridge->tokensHandle != nullptr) (void)kohalf::MemFree(bridge->tokensHandle);
  (void)kohalf::MemFree(bridge->selfHandle);
}

KOHALF32_EXPORT int32_t Thunk16ArgumentBytes(int32_t targetIndex) {
  using namespace kohalf;
  return targetIndex >= 0 && targetIndex < kTargetCount ? kArgumentBytes[targetIndex] : -1;
}

KOHALF32_EXPORT uint32_t Thunk16Call(Thunk16Bridge *bridge, int32_t targetIndex,
                                     const uint8_t *arguments16) {
  using namespace kohalf;
  if (bridge == nullptr || arguments16 == nullptr) return kBadCall;
  Frame f(*bridge, arguments16);
  switch (targetIndex) {
    case kHalftoneDelete: return CallDelete(*bridge, f, HalftoneDeleteThk);
    case kHalftone: return CallHalftone(f);
    case kHalftoneSetResource: return CallSetResource(f, HalftoneSetResourceThk);
    case kHalftoneNew: return CallHalftoneNew(*bridge, f);
    case kCmGetLut: return CallCmGetLut(*bridge, f);
    case kCmTranslateColors: return CallCmTranslate(f);
    case kCmDelete: return CallDelete(*bridge, f, CmDeleteThk);
    case kCmSetResource: return CallSetResource(f, CmSetResourceThk);
    case kCmNew: return CallCmNew(*bridge, f);
    case kPreviewTranslateColors: return CallPreviewTranslate(f);
    case kPreviewDelete: return CallDelete(*bridge, f, PreviewDeleteThk);
    case kPreviewNew: return CallPreviewNew(*bridge, f);
    default: return kBadCall;
  }
}

}  // extern "C"
