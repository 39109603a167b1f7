// image_orient.cc: orientations as source lookups, one pass per image.
#include "tools/kohalf/image_orient.h"

#include <cstring>
#include <utility>

namespace kohalf_tools {
namespace {

// Where output pixel (x, y) is read from: (u, v) = swap ? (y, x) : (x, y),
// then source column flipX ? W - 1 - u : u and row flipY ? H - 1 - v : v.
struct Mapping {
  bool swap, flipX, flipY;
};

//                             swap   flipX  flipY
constexpr Mapping kMappings[9] = {{false, false, false},  // (not used)
                                  {false, false, false},  // 1 as stored
                                  {false, true, false},   // 2 mirrored
                                  {false, true, true},    // 3 180 degrees
                                  {false, false, true},   // 4 flipped
                                  {true, false, false},   // 5 transposed
                                  {true, false, true},    // 6 90 clockwise
                                  {true, true, true},     // 7 transversed
                                  {true, true, false}};   // 8 90 anticlockwise

int Valid(int orientation) { return orientation >= 1 && orientation <= 8 ? orientation : 1; }

}  // namespace

Image Oriented(Image image, int orientation) {
  const Mapping m = kMappings[Valid(orientation)];
  if (!m.swap && !m.flipX && !m.flipY) return image;
  const int w = m.swap ? image.height : image.width;
  const int h = m.swap ? image.width : image.height;
  const int n = image.channels;
  const Image &in = image;  // read through the const rows, which see a view
  Image out = Image::Make(w, h, n);
  for (int y = 0; y < h; ++y) {
    uint8_t *to = out.Row(y);
    for (int x = 0; x < w; ++x, to += n) {
      int u = m.swap ? y : x, v = m.swap ? x : y;
      if (m.flipX) u = image.width - 1 - u;
      if (m.flipY) v = image.height - 1 - v;
      std::memcpy(to, in.Row(v) + static_cast<size_t>(u) * n, n);
    }
  }
  return out;
}

int ComposeOrientations(int first, int second) {
  // The one of the eight that does to a 3 x 2 picture of distinct pixels
  // what the two do one after the other.
  Image probe = Image::Make(3, 2, 1);
  for (size_t i = 0; i < probe.pixels.size(); ++i) probe.pixels[i] = static_cast<uint8_t>(i);
  const Image both = Oriented(Oriented(probe, first), second);
  for (int o = 1; o <= 8; ++o) {
    const Image one = Oriented(probe, o);
    if (one.width == both.width && one.pixels == both.pixels) return o;
  }
  return 1;  // not reached: the eight are a group
}

int FinalOrientation(int width, int height, int orientation, const PrepareOptions &options) {
  orientation = Valid(orientation);
  int turn = 1;
  switch (options.rotation) {
    case Rotation::k0: break;
    case Rotation::k90: turn = 6; break;
    case Rotation::k180: turn = 3; break;
    case Rotation::k270: turn = 8; break;
    case Rotation::kAuto: {
      if (options.pageWidth <= 0 || options.pageHeight <= 0) break;
      const bool swapped = kMappings[orientation].swap;
      const int w = swapped ? height : width, h = swapped ? width : height;
      // A landscape image on a portrait page, or the other way round, is
      // turned a quarter anticlockwise: its top runs along the page's left
      // edge, as landscape pages are usually laid.
      if ((w > h && options.pageWidth < options.pageHeight) || (w < h && options.pageWidth > options.pageHeight)) {
        turn = 8;
      }
      break;
    }
  }
  return ComposeOrientations(orientation, turn);
}

}  // namespace kohalf_tools
