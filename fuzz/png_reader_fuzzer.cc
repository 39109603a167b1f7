// png_reader_fuzzer.cc: the tools' PNG reader (what `kohalf print`,
// `preview` and `translate` run on a user's image, and what reads dot
// planes back), with a pixel and memory budget.
//
// Input: one byte choosing the reader (even: 8-bit gray or RGB, odd: 1-bit
// planes), then the file. Nothing may crash or read outside the input, and
// no image past the budget may be decoded: the reader must refuse it from
// its header, so a run under -rss_limit_mb=512 that grows past that is a
// finding. A decoded image must be exactly the size its fields say.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_fuzz::Require;

constexpr uint64_t kPixels = uint64_t{4} << 20;
constexpr uint64_t kMemory = uint64_t{32} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  const bool oneBit = (data[0] & 1) != 0;
  std::FILE *file = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "rb");
  if (file == nullptr) return 0;
  kohalf_tools::ImageBudget budget;
  budget.limits = {kPixels, kMemory};
  kohalf_tools::Image image;
  std::string error;
  const bool ok = oneBit ? kohalf_tools::ReadBitPngStream(file, "input", &image, &error, budget)
                         : kohalf_tools::ReadPngStream(file, "input", &image, &error, budget);
  std::fclose(file);
  if (!ok) {
    Require(error.starts_with("input: "));
    return 0;
  }
  const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  Require(image.width > 0 && image.height > 0 && pixels <= kPixels);
  Require(image.channels == (oneBit ? 1 : image.channels) && (image.channels == 1 || image.channels == 3));
  Require(image.pixels.size() == pixels * static_cast<uint64_t>(image.channels));
  if (oneBit) {
    for (uint8_t v : image.pixels) Require(v == 0 || v == 255);
  }
  return 0;
}
