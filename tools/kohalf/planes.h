// planes.h: the dot planes of a printed page (one bit per dot, most
// significant bit first, rows padded to whole bytes), and the proof picture
// made from them.
#ifndef KOHALF_TOOLS_KOHALF_PLANES_H_
#define KOHALF_TOOLS_KOHALF_PLANES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/color/printer_model.h"
#include "tools/kohalf/image.h"

namespace kohalf_tools {

struct DotPlanes {
  int width = 0;     // dots per row
  int height = 0;    // rows
  int count = 0;     // planes: 1 (black only) or 4 (cyan, magenta, yellow, black)
  int rowBytes = 0;  // (width + 7) / 8
  std::vector<std::vector<uint8_t>> planes;

  static DotPlanes Make(int width, int height, int count);
  uint8_t *Row(int plane, int y) { return planes[plane].data() + static_cast<size_t>(y) * rowBytes; }
  const uint8_t *Row(int plane, int y) const {
    return planes[plane].data() + static_cast<size_t>(y) * rowBytes;
  }
  bool Dot(int plane, int x, int y) const { return (Row(plane, y)[x >> 3] >> (7 - (x & 7))) & 1; }
  // Dots set in a plane.
  int64_t CountDots(int plane) const;
  // One byte per dot (1 for a dot), for writing a plane as a picture.
  Image PlaneImage(int plane) const;
};

// How the proof shows a print: the printer model at the job's resolution,
// and whether the paper keeps its own tint (absolute colorimetry) or shows
// as white (media-relative, the default).
struct ProofStyle {
  kohalf_color::PrintResponse response;
  bool paperTint = false;
};
// The style of the built-in printer model at a resolution; false when the
// model has no dot growth for it.
bool DefaultProofStyle(int resolutionX, int resolutionY, bool paperTint, ProofStyle *style,
                       std::string *error);

// sRGB bytes of a print's overprint fractions: ProofLinearRgb's linear
// light, each component encoded by EncodeSrgb.
void ProofColor(const ProofStyle &style, const double area[kohalf_color::kOverprints], uint8_t *rgb);
void ProofLinearRgb(const ProofStyle &style, const double area[kohalf_color::kOverprints], double linear[3]);
// Linear light (clamped to 0..1) as an 8-bit sRGB code, rounded; never
// decreasing in `linear`.
uint8_t EncodeSrgb(double linear);

// EncodeSrgb's codes exactly, by table instead of a power: for the many
// pixels of a proof. Taking a few thousand EncodeSrgb calls to make, it is
// made once per use (a proof) and only read after.
class SrgbEncoder {
 public:
  SrgbEncoder();
  uint8_t Encode(double linear) const {
    if (!(linear > 0 && linear < 1)) return EncodeSrgb(linear);
    int code = bucket_[static_cast<int>(linear * kBuckets)];
    while (linear >= from_[code + 1]) ++code;
    return static_cast<uint8_t>(code);
  }
  // The least linear value EncodeSrgb takes to `code` (1..255) or more.
  double From(int code) const { return from_[code]; }

 private:
  static constexpr int kBuckets = 4096;
  double from_[257];            // from_[256] lies above every value searched
  uint8_t bucket_[kBuckets];    // the code of k / kBuckets, where a search starts
};

// The color of paper under `count` inks (1: black only; 4: cyan, magenta,
// yellow, black) with the given coverages 0..1, placed independently of
// each other (Demichel's fractions), through the printer model.
void CompositeInks(const ProofStyle &style, const double *coverage, int count, uint8_t *rgb);

// Overprint fractions of the dots in columns x0..x1-1, rows y0..y1-1.
void OverprintAreas(const DotPlanes &planes, int x0, int y0, int x1, int y1,
                    double area[kohalf_color::kOverprints]);

// The printed page as a person would see it: over each proof pixel's cell
// of dots, the fraction of every overprint of the inks (counted from the
// planes), rendered through the printer model, reduced so the proof is at
// most `maxWidth` pixels wide, keeping the page's proportions for the two
// resolutions.
Image MakeProof(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth,
                const ProofStyle &style);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PLANES_H_
