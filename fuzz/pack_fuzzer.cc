// pack_fuzzer.cc: the resource-pack reader and the resource checkers of the
// tools (what `kohalf print --resources PACK` and `kohalf resources check`
// run on a user's file).
//
// Input: one byte choosing the form, then the bytes. Even first byte: the
// rest is a pack file; when it parses, every resource is checked against
// its kind and the whole pack against what the engines will ask for. Odd
// first byte: the second byte names a kind and the rest is one resource of
// it, checked with 1 to 8 channels. Nothing may crash or read outside the
// input; a pack that parses must hand out exactly its resources.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tools/resgen/pack.h"
#include "tools/resgen/resource_checks.h"

namespace {

using kohalf_fuzz::Require;
using namespace kohalf_resources;

void CheckPackBytes(std::vector<uint8_t> bytes) {
  Pack pack;
  std::string error;
  if (!Pack::Parse(std::move(bytes), &pack, &error)) {
    Require(!error.empty());
    return;
  }
  const CheckContext context = PackContext(pack);
  for (const Resource &r : pack.resources()) {
    (void)CheckResource(r.kind, r.bytes, context, &error);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    Require(pack.Lookup(r.id, &data, &size) && size == r.bytes.size());
    Require(pack.Find(r.id) == &r);
  }
  std::vector<std::string> problems;
  Require(CheckPack(pack, &problems) == problems.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  if ((data[0] & 1) == 0) {
    CheckPackBytes(std::vector<uint8_t>(data + 1, data + size));
    return 0;
  }
  if (size < 2) return 0;
  const auto kind = static_cast<ResourceKind>(kFirstKind + data[1] % (kLastKind - kFirstKind + 1));
  const std::vector<uint8_t> resource(data + 2, data + size);
  CheckContext context;
  context.channelCount = 1 + (data[0] >> 1) % 8;
  std::string error;
  if (!CheckResource(kind, resource, context, &error)) Require(!error.empty());
  return 0;
}
