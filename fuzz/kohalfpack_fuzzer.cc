// kohalfpack_fuzzer.cc: the pack reader of libkohalfpack (what a driver that
// links it runs on a pack file it was given).
//
// Input: the bytes of a pack. Nothing may crash or read outside the input; a
// pack that opens must hand out, for every identifier it lists, bytes that
// lie inside its own copy and a kind the format knows, and nothing for an
// identifier it does not list.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "kohalf_pack.h"

using kohalf_fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  KohalfPack *pack = nullptr;
  char message[128];
  message[0] = '\0';
  const KohalfPackStatus status = KohalfPackOpenMemory(data, size, &pack, message, sizeof message);
  if (status != KOHALF_PACK_OK) {
    Require(pack == nullptr && message[0] != '\0' && status != KOHALF_PACK_NOT_FOUND);
    return 0;
  }
  const uint32_t count = KohalfPackCount(pack);
  Require(count <= size / 16);
  uint64_t total = 0;
  int32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    Require(KohalfPackIdAt(pack, i, &id) == KOHALF_PACK_OK);
    Require(i == 0 || id > previous);
    const uint8_t *bytes = nullptr;
    uint32_t length = 0, kind = 0;
    Require(KohalfPackFind(pack, id, &bytes, &length, &kind) == KOHALF_PACK_OK);
    Require(kind >= KOHALF_PACK_KIND_SELECTION && kind <= KOHALF_PACK_KIND_MATRIX);
    // Every byte handed out is readable (the address checker sees it).
    volatile uint8_t sink = 0;
    for (uint32_t k = 0; k < length; ++k) sink = sink ^ bytes[k];
    (void)sink;
    total += length;
    if (i > 0 && previous + 1 < id) {
      Require(KohalfPackFind(pack, previous + 1, &bytes, &length, nullptr) == KOHALF_PACK_NOT_FOUND);
    }
    previous = id;
  }
  // Resources do not overlap each other or the header and index.
  Require(total + 24 + 16 * static_cast<uint64_t>(count) <= size);
  int32_t id = 0;
  Require(KohalfPackIdAt(pack, count, &id) == KOHALF_PACK_NOT_FOUND);
  KohalfPackClose(pack);
  return 0;
}
