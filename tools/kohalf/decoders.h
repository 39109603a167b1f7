// decoders.h: one decoder per image format, behind ReadSourceImage. Each
// takes the whole file from memory and, on failure, writes what is wrong
// (without the file's name, which the caller puts in front) into *detail.
#ifndef KOHALF_TOOLS_KOHALF_DECODERS_H_
#define KOHALF_TOOLS_KOHALF_DECODERS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/kohalf/limits.h"
#include "tools/kohalf/source_image.h"

namespace kohalf_tools {

bool DecodePng(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
               std::string *detail, const DecodeWatch *watch = nullptr);
bool DecodeJpeg(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
                std::string *detail);
bool DecodeTiff(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
                std::string *detail);
// `file`, when set, holds `data` (a mapped file): 8-bit binary samples are
// then left where they are, as image->view, rather than copied.
bool DecodePnm(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
               std::string *detail, const std::shared_ptr<const uint8_t> &file = nullptr);
bool DecodeWebp(const uint8_t *data, size_t size, const ImageBudget &budget, SourceImage *image,
                std::string *detail);

// The orientation (1..8) in a TIFF-structured EXIF block (from its "II" or
// "MM" byte-order mark on), or 1 when it holds none or is malformed.
int ExifOrientation(const uint8_t *data, size_t size);

// Sizes `pixels` for `bytes`; false when memory runs out.
bool AllocatePixels(std::vector<uint8_t> *pixels, size_t bytes);

// v of 0..maxValue as 0..255, rounded.
inline uint8_t ScaleTo8(uint32_t v, uint32_t maxValue) {
  return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + maxValue / 2) / maxValue);
}

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_DECODERS_H_
