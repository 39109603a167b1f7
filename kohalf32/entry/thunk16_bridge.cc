// thunk16_bridge.cc: the 16-bit argument frames. Each target reads the
// 16-bit caller's argument bytes (first argument at offset 0, far pointers
// and records 4 bytes, 16-bit values 2 bytes, 32-bit values 4 bytes), maps
// far pointers through the caller's map, widens records and 16-bit values,
// calls the entry point, writes the in/out identifiers back as their low 16
// bits and returns the low 16 bits of the status.
//
// Objects cross as 32-bit tokens: on a 64-bit target a native address does
// not fit, and a 16-bit caller's value is not to be trusted as an address
// anyway. A token names one live object of one kind: its top four bits are
// the kind, the next twelve the generation of its slot (raised when the
// slot is freed, so a deleted object's token does not name the next one;
// a slot whose generations are used up is never taken again), the low
// sixteen the slot. A token of another kind, a stale or an unknown
// token reaches the entry point as null, which answers with its family's
// status for a missing object and reads nothing. A token is dropped when
// its object is deleted (a LutBlock's token with its color-management
// object's). The bridge and its token table live in the module's own
// memory blocks, so allocation failures reach them as well.
//
// Every far pointer is mapped with the extent the target reads through it
// where the bridge knows it (records, identifiers, the new object's
// variable, the option list and its values): the first and the last byte
// must map, one after the other. A non-null far pointer the map refuses, or
// a null one where the target would dereference it, refuses the call with
// the target's status for a bad argument, before anything is called.
//
// The option list of a 16-bit frame is in its 32-bit wire form: `count`,
// then `key` and `value` for each entry, all 32-bit little-endian; every
// `value` is a far pointer mapped like the others. The bridge builds the
// native list in a module block; a color-management object keeps reading
// it (calibration, the rebuild) until its delete, so that list lives with
// the object's token.
#include <cstddef>
#include <cstring>

#include "kohalf32.h"
#include "kohalf32/color/calibration.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/options.h"
#include "kohalf32/entry/status.h"

struct Thunk16Bridge {
  struct Token {
    void *object;             // null: free
    uint32_t owner;           // token of the object this one belongs to, or 0
    MemHandle optionsHandle;  // the object's converted option list, or null
    uint16_t generation;      // of the slot; the token's bits 16 to 27 (past them: retired)
    uint8_t kind;             // TokenKind of the object
  };
  FarPointerMap map;
  void *mapContext;
  Token *tokens;    // slot i is tokens[i]; a block of `capacity`
  uint32_t count;   // slots used so far (live or freed again)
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

// The kinds of object a token names; never 0, so no token is 0.
enum TokenKind : uint8_t { kKindTranslator = 1, kKindCm = 2, kKindLut = 3, kKindHalftoner = 4 };

constexpr uint32_t kMaxTokenSlots = 0x10000;
constexpr uint32_t kGenerationMask = 0xFFF;

uint32_t TokenValue(uint32_t slot, const Thunk16Bridge::Token &entry) {
  return (static_cast<uint32_t>(entry.kind) << 28) |
         ((static_cast<uint32_t>(entry.generation) & kGenerationMask) << 16) | slot;
}

// The live slot a token of `kind` names, or null.
Thunk16Bridge::Token *TokenSlot(Thunk16Bridge &bridge, uint32_t token, TokenKind kind) {
  const uint32_t slot = token & 0xFFFF;
  if ((token >> 28) != kind || slot >= bridge.count) return nullptr;
  Thunk16Bridge::Token &entry = bridge.tokens[slot];
  if (entry.object == nullptr || entry.kind != kind ||
      entry.generation != ((token >> 16) & kGenerationMask)) {
    return nullptr;
  }
  return &entry;
}

// Extents the targets read through the options' values: gamma one 32-bit
// value, the preview curves 768 bytes, the calibration block at most its
// four header bytes, twenty measured values and two end marks.
uint32_t OptionValueBytes(int32_t key) {
  switch (key) {
    case kOptionGamma: return 4;
    case kOptionPreviewCurves: return 768;
    case kOptionCalibration: return 4 + kCalibrationMaxChannels + 2;
    default: return 1;
  }
}

uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t Signed16(const uint8_t *p) { return static_cast<int16_t>(Le16(p)); }
int32_t Unsigned16(const uint8_t *p) { return Le16(p); }

uint32_t Low16(StatusCode status) { return static_cast<uint32_t>(status) & 0xFFFF; }

// `size` bytes of the caller's memory from `far`, or null when the map
// refuses the first or the last byte or they do not lie `size` - 1 apart.
void *MapRegion(const Thunk16Bridge &bridge, uint32_t far, uint32_t size) {
  if (far == 0 || size == 0 || far > UINT32_MAX - (size - 1)) return nullptr;
  void *first = bridge.map(far, bridge.mapContext);
  if (first == nullptr || size == 1) return first;
  void *last = bridge.map(far + (size - 1), bridge.mapContext);
  if (last == nullptr ||
      reinterpret_cast<uintptr_t>(last) - reinterpret_cast<uintptr_t>(first) != size - 1) {
    return nullptr;
  }
  return first;
}

// The reader of one argument list. A far pointer that cannot be mapped
// marks the frame refused; the caller then calls nothing.
class Frame {
 public:
  Frame(Thunk16Bridge &bridge, const uint8_t *arguments) : bridge_(bridge), p_(arguments) {}

  uint32_t Value32() { return Take(4, Le32(p_)); }
  int32_t Signed16Value() { return Take(2, Signed16(p_)); }
  uint32_t Unsigned16Value() { return Take(2, static_cast<uint32_t>(Unsigned16(p_))); }

  // A far pointer translated for the duration of the call, its first
  // `size` bytes mapped; 0 stays null unless `required`.
  void *Pointer(uint32_t size = 1, bool required = false) {
    const uint32_t far = Value32();
    if (far == 0) {
      if (required) refused_ = true;
      return nullptr;
    }
    void *address = MapRegion(bridge_, far, size);
    if (address == nullptr) refused_ = true;
    return address;
  }
  void *Required(uint32_t size = 1) { return Pointer(size, true); }

  // The object a token of `kind` names, or null for any other token.
  void *Object(TokenKind kind) {
    token_ = Value32();
    const Thunk16Bridge::Token *entry = TokenSlot(bridge_, token_, kind);
    return entry == nullptr ? nullptr : entry->object;
  }
  uint32_t LastToken() const { return token_; }
  uint32_t RawFar() { return Value32(); }

  bool refused() const { return refused_; }
  void Refuse() { refused_ = true; }

 private:
  template <typename T>
  T Take(int bytes, T value) {
    p_ += bytes;
    return value;
  }
  Thunk16Bridge &bridge_;
  const uint8_t *p_;
  uint32_t token_ = 0;
  bool refused_ = false;
};

// The live token of `object` of `kind` if it has one.
uint32_t ExistingToken(const Thunk16Bridge &bridge, const void *object, TokenKind kind) {
  for (uint32_t i = 0; i < bridge.count; ++i) {
    if (bridge.tokens[i].object == object && bridge.tokens[i].kind == kind) {
      return TokenValue(i, bridge.tokens[i]);
    }
  }
  return 0;
}

// A new token for `object`; 0 when the table is full or memory fails.
uint32_t NewToken(Thunk16Bridge &bridge, void *object, TokenKind kind, uint32_t owner,
                  MemHandle optionsHandle) {
  uint32_t slot = 0;
  while (slot < bridge.count && (bridge.tokens[slot].object != nullptr ||
                                 bridge.tokens[slot].generation > kGenerationMask)) {
    ++slot;
  }
  if (slot == bridge.count) {
    if (bridge.count == kMaxTokenSlots) return 0;
    if (bridge.count == bridge.capacity) {
      // Grow the table into a block twice as large.
      const uint32_t capacity = bridge.capacity == 0 ? 16 : 2 * bridge.capacity;
      MemHandle handle = nullptr;
      void *address = nullptr;
      if (MemAllocLocked(capacity * static_cast<uint32_t>(sizeof(Thunk16Bridge::Token)), true,
                         &handle, &address) != kStatusOk) {
        return 0;
      }
      auto *grown = static_cast<Thunk16Bridge::Token *>(address);
      if (bridge.count > 0) {
        std::memcpy(grown, bridge.tokens, bridge.count * sizeof(Thunk16Bridge::Token));
      }
      if (bridge.tokensHandle != nullptr) (void)MemFree(bridge.tokensHandle);
      bridge.tokens = grown;
      bridge.tokensHandle = handle;
      bridge.capacity = capacity;
    }
    bridge.tokens[slot] = {};
    ++bridge.count;
  }
  Thunk16Bridge::Token &entry = bridge.tokens[slot];
  entry.object = object;
  entry.owner = owner;
  entry.optionsHandle = optionsHandle;
  entry.kind = kind;
  return TokenValue(slot, entry);
}

// Frees a slot: its option list goes, and its generation moves on.
void FreeSlot(Thunk16Bridge::Token &entry) {
  if (entry.optionsHandle != nullptr) (void)MemFree(entry.optionsHandle);
  entry.object = nullptr;
  entry.owner = 0;
  entry.optionsHandle = nullptr;
  entry.kind = 0;
  ++entry.generation;
}

// Drops a live token and every token owned by it.
void DropToken(Thunk16Bridge &bridge, uint32_t token, TokenKind kind) {
  Thunk16Bridge::Token *entry = TokenSlot(bridge, token, kind);
  if (entry == nullptr) return;
  FreeSlot(*entry);
  for (uint32_t i = 0; i < bridge.count; ++i) {
    if (bridge.tokens[i].object != nullptr && bridge.tokens[i].owner == token) {
      FreeSlot(bridge.tokens[i]);
    }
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

// Stores a new object's token in the caller's 32-bit variable, the option
// list going with it. When no token can be had the object is released with
// `destroy`, the list freed, and 257 replaces the status. Without an object
// the list is freed at once.
StatusCode HandOut(Thunk16Bridge &bridge, void *object, TokenKind kind, void *variable,
                   MemHandle optionsHandle, StatusCode status, StatusCode (*destroy)(void *)) {
  if (object == nullptr) {
    if (optionsHandle != nullptr) (void)MemFree(optionsHandle);
    return status;
  }
  const uint32_t token = NewToken(bridge, object, kind, 0, optionsHandle);
  if (token == 0) {
    (void)destroy(object);
    if (optionsHandle != nullptr) (void)MemFree(optionsHandle);
    return kStatusNoMemory;
  }
  WriteToken(variable, token);
  return status;
}

// The wire-form option list at `far` as a native list in a module block:
// kStatusOk with *list null for no list or a count of 0 or less; 513 when
// the list or one of its values cannot be mapped; 257/258 when memory
// fails.
StatusCode ReadOptions(const Thunk16Bridge &bridge, uint32_t far, const OptionList **list,
                       MemHandle *handle) {
  *list = nullptr;
  *handle = nullptr;
  if (far == 0) return kStatusOk;
  const auto *head = static_cast<const uint8_t *>(MapRegion(bridge, far, 4));
  if (head == nullptr) return kStatusBadParameters;
  const auto count = static_cast<int32_t>(Le32(head));
  if (count <= 0) return kStatusOk;
  constexpr uint32_t kMaxEntries =
      (UINT32_MAX - offsetof(OptionList, entries)) / sizeof(OptionEntry);
  if (static_cast<uint32_t>(count) > (UINT32_MAX - 4) / 8 ||
      static_cast<uint32_t>(count) > kMaxEntries) {
    return kStatusBadParameters;
  }
  const auto n = static_cast<uint32_t>(count);
  const auto *wire = static_cast<const uint8_t *>(MapRegion(bridge, far, 4 + 8 * n));
  if (wire == nullptr) return kStatusBadParameters;
  const uint32_t bytes = static_cast<uint32_t>(offsetof(OptionList, entries) + n * sizeof(OptionEntry));
  void *address = nullptr;
  const StatusCode status =
      MemAllocLocked(bytes < sizeof(OptionList) ? sizeof(OptionList) : bytes, true, handle, &address);
  if (status != kStatusOk) return status;
  auto *native = static_cast<OptionList *>(address);
  native->count = count;
  for (uint32_t i = 0; i < n; ++i) {
    const auto key = static_cast<int32_t>(Le32(wire + 4 + 8 * i));
    const uint32_t valueFar = Le32(wire + 8 + 8 * i);
    const void *value = valueFar == 0 ? nullptr : MapRegion(bridge, valueFar, OptionValueBytes(key));
    if (valueFar != 0 && value == nullptr) {
      (void)MemFree(*handle);
      *handle = nullptr;
      return kStatusBadParameters;
    }
    native->entries[i].key = key;
    native->entries[i].value = value;
  }
  *list = native;
  return kStatusOk;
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

constexpr int32_t kMethodMatrix = 2;

uint32_t CallPreviewNew(Thunk16Bridge &bridge, Frame &f) {
  DeviceRecord device{};
  PreviewExtra extra{};
  const bool haveDevice = WidenDevice(static_cast<const uint8_t *>(f.Pointer(36)), &device);
  void *spare1 = f.Pointer();
  void *spare2 = f.Pointer();
  const uint32_t optionsFar = f.RawFar();
  const bool haveExtra = WidenExtra(static_cast<const uint8_t *>(f.Pointer(6)), &extra);
  void *extraData = f.Pointer();
  const int32_t layout = f.Signed16Value();
  void *variable = f.Required(4);
  if (f.refused()) return Low16(kStatusBadParameters);
  const OptionList *options = nullptr;
  MemHandle optionsHandle = nullptr;
  StatusCode status = ReadOptions(bridge, optionsFar, &options, &optionsHandle);
  if (status != kStatusOk) return Low16(status);
  void *translator = nullptr;
  status = PreviewNewThk(haveDevice ? &device : nullptr, spare1, spare2, options,
                         haveExtra ? &extra : nullptr, extraData, layout, &translator);
  // The translator takes what it needs from the options at creation.
  if (optionsHandle != nullptr) (void)MemFree(optionsHandle);
  status = HandOut(bridge, translator, kKindTranslator, variable, nullptr, status, PreviewDeleteThk);
  return Low16(status);
}

uint32_t CallCmNew(Thunk16Bridge &bridge, Frame &f) {
  DeviceRecord device{};
  HalftoneParams params{};
  const bool haveDevice = WidenDevice(static_cast<const uint8_t *>(f.Pointer(36)), &device);
  void *spare1 = f.Pointer();
  void *spare2 = f.Pointer();
  const uint32_t optionsFar = f.RawFar();
  const bool haveParams = WidenParams(static_cast<const uint8_t *>(f.Pointer(24)), &params);
  void *callerData = f.Pointer();
  void *reserved = f.Pointer();
  InOutId id{static_cast<uint8_t *>(f.Required(2))};
  void *variable = f.Required(4);
  if (f.refused()) return Low16(kStatusBadParameters);
  const OptionList *options = nullptr;
  MemHandle optionsHandle = nullptr;
  StatusCode status = ReadOptions(bridge, optionsFar, &options, &optionsHandle);
  if (status != kStatusOk) return Low16(status);
  void *cm = nullptr;
  status = CmNewThk(haveDevice ? &device : nullptr, spare1, spare2, options,
                    haveParams ? &params : nullptr, callerData, reserved, id.Widened(), &cm);
  id.WriteBack();
  status = HandOut(bridge, cm, kKindCm, variable, optionsHandle, status, CmDeleteThk);
  return Low16(status);
}

uint32_t CallHalftoneNew(Thunk16Bridge &bridge, Frame &f) {
  HalftoneParams params{};
  const bool haveParams = WidenParams(static_cast<const uint8_t *>(f.Pointer(24)), &params);
  void *callerData = f.Pointer();
  auto *lut = static_cast<LutBlock *>(f.Object(kKindLut));
  void *reserved = f.Pointer();
  InOutId id{static_cast<uint8_t *>(f.Required(2))};
  void *variable = f.Required(4);
  if (f.refused()) {
    // Each engine's status for a bad argument: 256 for the matrix engine,
    // 513 for the hybrid one (and for a record that cannot be read).
    return Low16(haveParams && params.method == kMethodMatrix ? kStatusGeneralFailure
                                                               : kStatusBadParameters);
  }
  void *halftoner = nullptr;
  StatusCode status = HalftoneNewThk(haveParams ? &params : nullptr, callerData, lut, reserved,
                                     id.Widened(), &halftoner);
  id.WriteBack();
  status = HandOut(bridge, halftoner, kKindHalftoner, variable, nullptr, status, HalftoneDeleteThk);
  return Low16(status);
}

// Set resource of either family: object, data pointer, in/out identifier;
// `refusal` is the family's status for an argument that cannot be used.
// The color-management object reads null data as an empty resource; the
// halftoning engines need the bytes.
uint32_t CallSetResource(Frame &f, TokenKind kind, StatusCode refusal, bool dataRequired,
                         StatusCode (*call)(void *, const uint8_t *, int32_t *)) {
  void *object = f.Object(kind);
  const auto *data = static_cast<const uint8_t *>(f.Pointer(1, dataRequired));
  InOutId id{static_cast<uint8_t *>(f.Pointer(2))};
  if (object == nullptr) return Low16(call(nullptr, nullptr, nullptr));
  if (f.refused()) return Low16(refusal);
  const StatusCode status = call(object, data, id.Widened());
  id.WriteBack();
  return Low16(status);
}

// Delete of any family; the token goes once the object is gone.
uint32_t CallDelete(Thunk16Bridge &bridge, Frame &f, TokenKind kind, StatusCode (*call)(void *)) {
  void *object = f.Object(kind);
  const StatusCode status = call(object);
  if (status == kStatusOk && object != nullptr) DropToken(bridge, f.LastToken(), kind);
  return Low16(status);
}

uint32_t CallHalftone(Frame &f) {
  void *halftoner = f.Object(kKindHalftoner);
  const auto *source = static_cast<const uint8_t *>(f.Required());
  auto *destination = static_cast<uint8_t *>(f.Required());
  const auto planeStride = static_cast<int32_t>(f.Value32());
  const int32_t bitOffset = f.Signed16Value();
  const uint32_t pixelCount = f.Unsigned16Value();
  const uint32_t startX = f.Unsigned16Value();
  const uint32_t spare = f.Unsigned16Value();
  const uint32_t row = f.Unsigned16Value();
  const int32_t reservedFlag = f.Signed16Value();
  void *reservedPointer = f.Pointer();
  if (halftoner == nullptr || f.refused()) {
    // Both engines answer a missing object, and the bridge an argument it
    // cannot pass, with 256.
    return Low16(HalftoneThk(nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr));
  }
  return Low16(HalftoneThk(halftoner, source, destination, planeStride, bitOffset, pixelCount,
                           startX, spare, row, reservedFlag, reservedPointer));
}

uint32_t CallCmGetLut(Thunk16Bridge &bridge, Frame &f) {
  void *cm = f.Object(kKindCm);
  if (cm == nullptr) return 0;
  LutBlock *lut = CmGetLutThk(cm);
  if (lut == nullptr) return 0;
  const uint32_t existing = ExistingToken(bridge, lut, kKindLut);
  return existing != 0 ? existing : NewToken(bridge, lut, kKindLut, f.LastToken(), nullptr);
}

uint32_t CallCmTranslate(Frame &f) {
  void *cm = f.Object(kKindCm);
  const int32_t count = f.Signed16Value();
  const auto *source = static_cast<const uint8_t *>(f.Pointer());  // null: refused as 513
  auto *destination = static_cast<uint8_t *>(f.Pointer());
  const auto spareValue = static_cast<int32_t>(f.Value32());
  void *sparePointer = f.Pointer();
  if (cm == nullptr) return Low16(CmTranslateColorsThk(nullptr, 0, nullptr, nullptr, 0, nullptr));
  if (f.refused()) return Low16(kStatusBadParameters);
  return Low16(CmTranslateColorsThk(cm, count, source, destination, spareValue, sparePointer));
}

uint32_t CallPreviewTranslate(Frame &f) {
  void *translator = f.Object(kKindTranslator);
  const uint32_t count = f.Unsigned16Value();
  const auto *source = static_cast<const uint8_t *>(f.Required());
  auto *destination = static_cast<uint8_t *>(f.Required());
  const auto spareValue = static_cast<int32_t>(f.Value32());
  void *sparePointer = f.Pointer();
  if (translator == nullptr || f.refused()) {
    // The translator's only refusal, 258, also stands for a buffer that
    // cannot be passed.
    return Low16(PreviewTranslateColorsThk(nullptr, 0, nullptr, nullptr, 0, nullptr));
  }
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
  // The option lists of objects still alive go with the table; the
  // objects themselves belong to the caller.
  for (uint32_t i = 0; i < bridge->count; ++i) {
    if (bridge->tokens[i].optionsHandle != nullptr) (void)kohalf::MemFree(bridge->tokens[i].optionsHandle);
  }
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
    case kHalftoneDelete: return CallDelete(*bridge, f, kKindHalftoner, HalftoneDeleteThk);
    case kHalftone: return CallHalftone(f);
    case kHalftoneSetResource:
      return CallSetResource(f, kKindHalftoner, kStatusGeneralFailure, true, HalftoneSetResourceThk);
    case kHalftoneNew: return CallHalftoneNew(*bridge, f);
    case kCmGetLut: return CallCmGetLut(*bridge, f);
    case kCmTranslateColors: return CallCmTranslate(f);
    case kCmDelete: return CallDelete(*bridge, f, kKindCm, CmDeleteThk);
    case kCmSetResource: return CallSetResource(f, kKindCm, kStatusBadParameters, false, CmSetResourceThk);
    case kCmNew: return CallCmNew(*bridge, f);
    case kPreviewTranslateColors: return CallPreviewTranslate(f);
    case kPreviewDelete: return CallDelete(*bridge, f, kKindTranslator, PreviewDeleteThk);
    case kPreviewNew: return CallPreviewNew(*bridge, f);
    default: return kBadCall;
  }
}

}  // extern "C"
