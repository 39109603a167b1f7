// source_image.h: an image file as its decoder found it, before it is made
// printable: 8-bit samples in the file's own color space, its alpha, its
// embedded color profile and its orientation. The readers (image_read.h)
// make one; ToPrintable (image_prepare.h) turns it into the gray or RGB
// Image the jobs print.
#ifndef KOHALF_TOOLS_KOHALF_SOURCE_IMAGE_H_
#define KOHALF_TOOLS_KOHALF_SOURCE_IMAGE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kohalf_tools {

enum class SourceSpace : uint8_t {
  kGray,  // one sample a pixel, 0 black
  kRgb,   // R, G, B
  kCmyk,  // C, M, Y, K, 0 no ink, 255 full ink (Adobe inversion already undone)
};

// What a PNG says of its color space besides (or instead of) a profile.
struct PngColorChunks {
  bool srgb = false;  // an sRGB chunk
  int srgbIntent = 0;
  bool hasGamma = false;  // a gAMA chunk: file gamma, e.g. 0.45455
  double gamma = 0;
  bool hasChromaticities = false;  // a cHRM chunk: white, red, green, blue x,y
  double white[2] = {0, 0}, red[2] = {0, 0}, green[2] = {0, 0}, blue[2] = {0, 0};
};

struct SourceImage {
  std::string format;  // "PNG", "JPEG", "TIFF", "PNM", "PAM", "WebP": for messages
  int width = 0;       // as stored, before orientation
  int height = 0;
  SourceSpace space = SourceSpace::kRgb;
  bool hasAlpha = false;  // then every pixel carries one more sample, last,
                          // 0 transparent, 255 opaque, not premultiplied
  std::vector<uint8_t> pixels;  // rows top to bottom, samples interleaved
  // Or, when set (and pixels empty), the same samples read in place from
  // the mapped file, which the pointer keeps mapped (see ReadSourceImage).
  std::shared_ptr<const uint8_t> view;

  std::vector<uint8_t> iccProfile;  // embedded profile, empty when none
  PngColorChunks png;               // PNG files only
  int orientation = 1;              // EXIF/TIFF orientation 1..8; 1 as stored

  int Samples() const {
    return (space == SourceSpace::kGray ? 1 : space == SourceSpace::kRgb ? 3 : 4) + (hasAlpha ? 1 : 0);
  }
};

// What a caller may learn of a decode as it goes, on the decoding thread.
struct DecodeWatch {
  // The image once its pixels are sized and before any row is decoded,
  // told only when nothing read later can change what it says besides the
  // pixels (no orientation after the image data, rows decoded top to
  // bottom in one pass).
  std::function<void(const SourceImage &image)> sized;
  // The rows decoded so far, from the top, after `sized`.
  std::function<void(int rows)> rows;
};

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_SOURCE_IMAGE_H_
