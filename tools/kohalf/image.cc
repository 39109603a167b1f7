// image.cc: image helpers.
#include "tools/kohalf/image.h"


namespace kohalf_tools {

// Allocates images filled with one value, widens gray to RGB, and counts distinct colors through a
// bitmap, stopping early at a limit.
Image Image::Make(int width, int height, int channels, uint8_t fill) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.assign(static_cast<size_t>(width) * height * channels, fill);
  return image;
}

Image ToRgb(const Image &image) {
  if (image.channels == 3) return image;
  Image rgb = Image::Make(image.width, image.height, 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    for (int c = 0; c < 3; ++c) rgb.pixels[3 * i + c] = image.pixels[i];
  }
  return rgb;
}

int CountColors(const Image &rgb, int limit) {
  // One bit per 24-bit color: 2 MB, cleared once, and one test per pixel.
  std::vector<uint64_t> seen(size_t{1} << 18, 0);
  int count = 0;
  const uint8_t *p = rgb.Data();
  const size_t samples = static_cast<size_t>(rgb.width) * rgb.height * 3;
  // A result equal to limit therefore means "at least that many"; a limit of 0 reads no pixel.
  for (size_t i = 0; i + 2 < samples && count < limit; i += 3) {
    const uint32_t color = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
    // The upper 18 bits pick the word and the low 6 the bit in it: color 65 is bit 1 of word 1.
    uint64_t &word = seen[color >> 6];
    const uint64_t bit = uint64_t{1} << (color & 63);
    if ((word & bit) == 0) {
      word |= bit;
      ++count;
    }
  }
  return count;
}

}  // namespace kohalf_tools
