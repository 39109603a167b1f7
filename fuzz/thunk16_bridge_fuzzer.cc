// thunk16_bridge_fuzzer.cc: random sequences of calls through the 16-bit
// argument frames. The input fills a 4 KB stretch of the caller's memory
// (records, option lists, identifiers, variables), then names calls: a
// target index and its argument bytes, tokens and far pointers as they
// come. Nothing may crash, read or write outside the caller's memory, or
// leak once the objects handed out have been deleted.
//
// The bridge cannot know how much a band call or a translation touches
// behind its buffers, nor how long a resource is (resources carry no
// length): those are the caller's side of the contract. So the target
// keeps them honest, as a careful caller does: buffer pointers that map
// are replaced by the source and plane areas, counts and strides are kept
// inside those areas, and a resource pointer that maps names the
// well-formed resource its object asked for last (or becomes null when
// that is not one of the set). It also keeps the ordering rules the objects
// rely on: while a halftoning object lives, its color-management object
// is not deleted and no other halftoning object is made on the LutBlock
// (a hybrid object reads the block's grid table, which a matrix object's
// creation regrids and replaces); here, simply, neither happens while any
// halftoning object lives. Everything else (tokens of any kind, stale tokens, refused
// and null pointers, records and option lists at the edge of memory, the
// settings and identifiers) is left to the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "kohalf32.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Far pointers: the input's stretch, the pixel source and the planes, then
// one range per resource; anything else is refused.
constexpr uint32_t kRegion = 0x10000, kRegionSize = 4096;
constexpr uint32_t kSource = 0x20000, kSourceSize = 16384;
constexpr uint32_t kPlanes = 0x30000, kPlanesSize = 32768;
constexpr uint32_t kResources = 0x40000, kResourceStep = 0x10000;
constexpr uint32_t kRowWidth = 1024;  // band calls stay inside one such row
constexpr int kMaxCalls = 64;

enum Target {
  kHalftoneDelete, kHalftone, kHalftoneSetResource, kHalftoneNew, kCmGetLut, kCmTranslate,
  kCmDelete, kCmSetResource, kCmNew, kPreviewTranslate, kPreviewDelete, kPreviewNew, kTargets
};

void AppendWord(Bytes &out, int value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The resources a job asks for: selection, a 2-point color table, the
// hybrid engine's identifier list, grid definition and matrix, the matrix
// engine's screen table and its three matrices.
std::vector<Bytes> Resources() {
  std::vector<Bytes> r;
  r.push_back(Text(
      "selection\r\n/ table\r\nid ht method code rx ry mode num\r\n"
      "1000 501 Diffuse A 720 720 Normal 1\r\n1000 5 Matrix A 720 720 Normal 1\r\n"
      "1000 501 Screen A 720 720 Normal 1\r\n/ end\r\nNone Diffuse Matrix Screen\r\n5 A B\r\n"
      "Normal Photo Fine Draft Gray\r\nend\r\n"));
  Bytes table(76, 0);
  table[49] = 250;  // toneWords: 250, 100
  table[51] = 100;
  table[64] = 200 >> 8;  // engineWords: inkLevel 200, totalInk 300
  table[65] = 200 & 0xFF;
  table[68] = 300 >> 8;
  table[69] = 300 & 0xFF;
  table[72] = table[73] = table[74] = 2;
  table[75] = 4;
  for (int k = 0; k < 3; ++k) {
    table.push_back(0);
    table.push_back(255);
  }
  for (int e = 0; e < 8 * 4 + 2 + 8; ++e) table.push_back(static_cast<uint8_t>(e * 37));
  r.push_back(table);
  Bytes list;
  for (int v : {510, 511, 512, -1}) AppendWord(list, v);
  r.push_back(list);
  Bytes grid;
  AppendWord(grid, 32);
  for (int i = 0; i < 32; ++i) grid.push_back(static_cast<uint8_t>((255 * i + 15) / 31));
  r.push_back(grid);
  Bytes matrix = {32, 32, 2, 0};
  for (int i = 0; i < 1024; ++i) AppendWord(matrix, (i * 1237) % 1024);
  r.push_back(matrix);
  r.push_back(Text("KEY KERNEL COVER DITHER THRESH OFFSET\r\n5 2 301 302 303 0 \r\nEND \r\n"));
  for (int m = 0; m < 3; ++m) {
    const int w = m == 2 ? 32 : 16 >> m, h = m == 0 ? 16 : 8 << (m - 1);
    Bytes bytes = {static_cast<uint8_t>(w), static_cast<uint8_t>(h)};
    for (int i = 0; i < w * h; ++i) bytes.push_back(static_cast<uint8_t>(1 + (i * 97 + m * 31) % 255));
    r.push_back(bytes);
  }
  return r;
}

struct Memory {
  kohalf_fuzz::ExactBuffer region{kRegionSize, 0};
  kohalf_fuzz::ExactBuffer source{kSourceSize, 0x5A};
  kohalf_fuzz::ExactBuffer planes{kPlanesSize, 0};
  std::vector<Bytes> resources = Resources();

  // Each resource in a buffer of exactly its size.
  std::vector<kohalf_fuzz::ExactBuffer> resourceBuffers;
  Memory() {
    for (const Bytes &r : resources) resourceBuffers.emplace_back(r.size(), 0);
    RestoreResources();
  }
  // The resources are caller memory too, and a call may have written into
  // them (an identifier or a variable pointing there): each Set resource
  // call gets them whole again.
  void RestoreResources() {
    for (size_t i = 0; i < resources.size(); ++i) {
      std::memcpy(resourceBuffers[i].data(), resources[i].data(), resources[i].size());
    }
  }

  static void *Map(uint32_t far, void *context) {
    auto &m = *static_cast<Memory *>(context);
    auto in = [far](uint32_t base, size_t size) { return far >= base && far - base < size; };
    if (in(kRegion, kRegionSize)) return m.region.data() + (far - kRegion);
    if (in(kSource, kSourceSize)) return m.source.data() + (far - kSource);
    if (in(kPlanes, kPlanesSize)) return m.planes.data() + (far - kPlanes);
    if (far >= kResources) {
      const uint32_t index = (far - kResources) / kResourceStep;
      const uint32_t offset = (far - kResources) % kResourceStep;
      if (index < m.resourceBuffers.size() && offset < m.resourceBuffers[index].size()) {
        return m.resourceBuffers[index].data() + offset;
      }
    }
    return nullptr;
  }
  uint8_t *RegionAt(uint32_t far, uint32_t size) {
    if (far < kRegion || far - kRegion > kRegionSize - size) return nullptr;
    return region.data() + (far - kRegion);
  }
  // Four bytes anywhere in the caller's memory, or null.
  uint8_t *Dword(uint32_t far) {
    auto *first = static_cast<uint8_t *>(Map(far, this));
    if (far > UINT32_MAX - 3 || first == nullptr) return nullptr;
    return Map(far + 3, this) == first + 3 ? first : nullptr;
  }
};

uint32_t Get32(const Bytes &f, size_t at) {
  return static_cast<uint32_t>(f[at]) | (static_cast<uint32_t>(f[at + 1]) << 8) |
         (static_cast<uint32_t>(f[at + 2]) << 16) | (static_cast<uint32_t>(f[at + 3]) << 24);
}
void Put32(Bytes &f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const Bytes &f, size_t at) { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); }
void Put16(Bytes &f, size_t at, uint32_t v) {
  f[at] = static_cast<uint8_t>(v);
  f[at + 1] = static_cast<uint8_t>(v >> 8);
}

struct Tokens {
  std::vector<uint32_t> translators, cms, luts, halftoners;
  std::vector<uint32_t> all;  // every token ever seen, live or not

  // A token field whose top byte is 0xFF names a token seen before.
  uint32_t Pick(uint32_t raw) const {
    if ((raw >> 24) != 0xFF || all.empty()) return raw;
    return all[(raw & 0xFFFF) % all.size()];
  }
  static void Drop(std::vector<uint32_t> &list, uint32_t token) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i] == token) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }
};

// A pointer to a band's or a translation's pixels: one that maps becomes
// the area's start; null and refused ones stay as they are.
void PixelPointer(Memory &m, Bytes &f, size_t at, uint32_t area) {
  if (Memory::Map(Get32(f, at), &m) != nullptr) Put32(f, at, area);
}

// The resource index of an identifier an object asks for, or -1.
int ResourceFor(int32_t id) {
  switch (id) {
    case 0: return 0;
    case 1000: return 1;
    case 501: return 2;
    case 510: return 3;
    case 511:
    case 512: return 4;
    case 300: return 5;
    case 301:
    case 302:
    case 303: return 6 + (id - 301);
    default: return -1;
  }
}

// A resource pointer that maps names the resource the object asked for.
void ResourcePointer(Memory &m, Bytes &f, size_t at, const std::map<uint32_t, int32_t> &asked) {
  if (Memory::Map(Get32(f, at), &m) == nullptr) return;
  const auto it = asked.find(Get32(f, 0));
  const int index = it == asked.end() ? -1 : ResourceFor(it->second);
  Put32(f, at, index < 0 ? 0 : kResources + kResourceStep * static_cast<uint32_t>(index));
}

// A HalftoneParams form in the region: rows at least kRowWidth wide and a
// pixelRepeat of -1, 0 or 1, so the band areas suffice.
void KeepParams(Memory &m, uint32_t far) {
  uint8_t *form = m.RegionAt(far, 24);
  if (form == nullptr) return;
  const int16_t repeat = static_cast<int16_t>(form[14] | (form[15] << 8));
  const int16_t kept = static_cast<int16_t>(((repeat % 3) + 3) % 3 - 1);
  form[14] = static_cast<uint8_t>(kept);
  form[15] = static_cast<uint8_t>(static_cast<uint16_t>(kept) >> 8);
  const uint16_t maxPixels = static_cast<uint16_t>(form[18] | (form[19] << 8));
  if (maxPixels < kRowWidth) {
    form[18] = static_cast<uint8_t>(kRowWidth);
    form[19] = static_cast<uint8_t>(kRowWidth >> 8);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kohalf_fuzz::FuzzInput input(data, size);
  Memory memory;
  const Bytes stretch = input.Chunk();
  if (!stretch.empty()) {
    std::memcpy(memory.region.data(), stretch.data(), stretch.size() < kRegionSize ? stretch.size() : kRegionSize);
  }
  Thunk16Bridge *bridge = Thunk16BridgeNew(&Memory::Map, &memory);
  if (bridge == nullptr) return 0;
  Tokens tokens;
  std::map<uint32_t, int32_t> asked;  // the identifier each object asked for last

  for (int call = 0; call < kMaxCalls && !input.empty(); ++call) {
    const int32_t target = input.Byte() % kTargets;
    Bytes f(static_cast<size_t>(Thunk16ArgumentBytes(target)));
    for (uint8_t &b : f) b = input.Byte();
    // Tokens: the object argument comes first, but for HalftoneNewThk's lut.
    const size_t tokenAt = target == kHalftoneNew ? 8 : 0;
    const bool takesToken = target != kCmNew && target != kPreviewNew;
    if (takesToken) Put32(f, tokenAt, tokens.Pick(Get32(f, tokenAt)));
    uint32_t variable = 0;  // far pointer of a create's variable
    uint32_t idFar = 0;     // far pointer of the in/out identifier
    switch (target) {
      case kHalftone: {
        PixelPointer(memory, f, 4, kSource);
        PixelPointer(memory, f, 8, kPlanes);
        Put32(f, 12, 4 * kRowWidth / 8);  // planeStride: four planes of doubled dots fit
        Put16(f, 16, Get16(f, 16) & 7);   // bitOffset
        const uint32_t startX = Get16(f, 20) % kRowWidth;
        Put16(f, 20, startX);
        Put16(f, 18, Get16(f, 18) % (kRowWidth - startX + 1));  // pixelCount
        break;
      }
      case kCmTranslate:
      case kPreviewTranslate: {
        PixelPointer(memory, f, 6, kSource);
        PixelPointer(memory, f, 10, kPlanes);
        const auto count = static_cast<int16_t>(Get16(f, 4));
        Put16(f, 4, target == kCmTranslate ? static_cast<uint16_t>(count % 1025)
                                           : static_cast<uint16_t>(Get16(f, 4) % 1025));
        break;
      }
      case kHalftoneSetResource:
      case kCmSetResource:
        memory.RestoreResources();
        ResourcePointer(memory, f, 4, asked);
        idFar = Get32(f, 8);
        break;
      case kCmDelete:
        if (!tokens.halftoners.empty()) continue;  // the objects' ordering rules
        break;
      case kHalftoneNew:
        if (!tokens.halftoners.empty()) continue;  // the objects' ordering rules
        KeepParams(memory, Get32(f, 0));
        variable = Get32(f, 20);
        idFar = Get32(f, 16);
        break;
      case kCmNew:
        KeepParams(memory, Get32(f, 16));
        variable = Get32(f, 32);
        idFar = Get32(f, 28);
        break;
      case kPreviewNew:
        variable = Get32(f, 26);
        break;
      default:
        break;
    }
    uint8_t *variableBytes = memory.Dword(variable);
    if (variableBytes != nullptr) std::memset(variableBytes, 0, 4);

    const uint32_t result = Thunk16Call(bridge, target, f.data());

    uint32_t created = 0;
    if (variableBytes != nullptr) std::memcpy(&created, variableBytes, 4);
    switch (target) {
      case kPreviewNew:
        if (created != 0) tokens.translators.push_back(created);
        break;
      case kCmNew:
        if (created != 0) tokens.cms.push_back(created);
        break;
      case kHalftoneNew:
        if (created != 0) tokens.halftoners.push_back(created);
        break;
      case kCmGetLut:
        created = result;
        break;
      case kPreviewDelete:
        if (result == 0) Tokens::Drop(tokens.translators, Get32(f, 0));
        break;
      case kCmDelete:
        if (result == 0) Tokens::Drop(tokens.cms, Get32(f, 0));
        break;
      case kHalftoneDelete:
        if (result == 0) Tokens::Drop(tokens.halftoners, Get32(f, 0));
        break;
      default:
        break;
    }
    if (created != 0) tokens.all.push_back(created);
    // The identifier written back by a call that succeeded, unless the
    // variable overlaps it; after a failure (or a create that stored its
    // object with a refusal) what the object wants is not known.
    if (target == kCmNew || target == kHalftoneNew || target == kCmSetResource ||
        target == kHalftoneSetResource) {
      const bool create = target == kCmNew || target == kHalftoneNew;
      const uint32_t object = create ? created : Get32(f, 0);
      const uint8_t *id = memory.Dword(idFar);
      if (result == 0 && id != nullptr && (variable == 0 || idFar + 4 <= variable || variable + 4 <= idFar)) {
        asked[object] = static_cast<int16_t>(id[0] | (id[1] << 8));
      } else {
        asked.erase(object);
      }
    }
  }

  // Whatever is still alive goes, halftoning objects first (a value taken
  // for a token by mistake is refused; a token missed would leak).
  for (const std::vector<uint32_t> *list : {&tokens.halftoners, &tokens.cms, &tokens.translators}) {
    const int32_t target = list == &tokens.halftoners ? kHalftoneDelete
                           : list == &tokens.cms       ? kCmDelete
                                                       : kPreviewDelete;
    for (uint32_t token : *list) {
      uint8_t frame[4];
      std::memcpy(frame, &token, 4);
      (void)Thunk16Call(bridge, target, frame);
    }
  }
  Thunk16BridgeDelete(bridge);
  return 0;
}
