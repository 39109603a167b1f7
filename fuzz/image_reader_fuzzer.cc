// image_reader_fuzzer.cc: the tools' image reader (what `kohalf print`,
// `preview` and `translate` run on a user's file, every format: PNG, JPEG,
// TIFF, PNM/PAM, WebP and the signatures of those not read) and the reader
// of 1-bit dot planes, with a pixel and memory budget.
//
// Input: one byte choosing the reader (even: the image reader, odd: the
// dot-plane reader), then the file. Nothing may crash or read outside the
// input, and no image past the budget may be decoded: the readers must
// refuse it from its header and keep their libraries' working memory within
// the limit, so a run whose memory grows far past the budget (.ci/fuzz runs
// with -rss_limit_mb) is a finding. A decoded image must be exactly the
// size its fields say, and a refusal one line naming the input.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/kohalf/image_read.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_fuzz::Require;

constexpr uint64_t kPixels = uint64_t{4} << 20;
constexpr uint64_t kMemory = uint64_t{32} << 20;

void CheckRefusal(const std::string &error) {
  Require(error.starts_with("input: ") && error.size() > 7);
  Require(error.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 1 << 20) return 0;
  kohalf_tools::ImageBudget budget;
  budget.limits = {kPixels, kMemory};
  std::string error;
  if ((data[0] & 1) != 0) {
    std::FILE *file = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "rb");
    if (file == nullptr) return 0;
    kohalf_tools::Image image;
    const bool ok = kohalf_tools::ReadBitPngStream(file, "input", &image, &error, budget);
    std::fclose(file);
    if (!ok) return CheckRefusal(error), 0;
    const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    Require(image.width > 0 && image.height > 0 && pixels <= kPixels && image.channels == 1);
    Require(image.pixels.size() == pixels);
    for (uint8_t v : image.pixels) Require(v == 0 || v == 255);
    return 0;
  }
  kohalf_tools::SourceImage image;
  if (!kohalf_tools::DecodeSourceImage(data + 1, size - 1, "input", budget, &image, &error)) {
    CheckRefusal(error);
    return 0;
  }
  const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  Require(image.width > 0 && image.height > 0 && pixels <= kPixels);
  Require(image.pixels.size() == pixels * static_cast<uint64_t>(image.Samples()));
  Require(image.orientation >= 1 && image.orientation <= 8);
  Require(!image.format.empty());
  return 0;
}
