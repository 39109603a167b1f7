// image.h: an 8-bit image in memory (gray, RGB or 1-bit planes kept as one
// byte per pixel).
#ifndef KOHALF_TOOLS_KOHALF_IMAGE_H_
#define KOHALF_TOOLS_KOHALF_IMAGE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The atomic file writer once lived here; its users include it through
// this header until each names atomic_file.h itself.
#include "tools/common/atomic_file.h"

namespace kohalf_tools {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 gray, 3 RGB, 4 ink amounts C, M, Y, K (0 no ink)
  std::vector<uint8_t> pixels;  // rows top to bottom, channels interleaved
  // Or, when set (and pixels empty), the same rows held elsewhere and read
  // only: the samples of an input file mapped into memory, which the
  // pointer keeps mapped. Only the const accessors see them.
  std::shared_ptr<const uint8_t> view;

  const uint8_t *Data() const { return view != nullptr ? view.get() : pixels.data(); }
  uint8_t *Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * channels; }
  const uint8_t *Row(int y) const { return Data() + static_cast<size_t>(y) * width * channels; }
  static Image Make(int width, int height, int channels, uint8_t fill = 0);
};

// The image as RGB (gray is copied into all three components).
Image ToRgb(const Image &image);

// The number of distinct colors of an RGB image, up to `limit`: counting
// stops once `limit` colors have been seen.
int CountColors(const Image &rgb, int limit);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_IMAGE_H_
