// eye_filter.h: what an eye at reading distance sees of a dot plane. The
// Dooley-Shaw visual transfer function
//
//     VTF(u) = 5.05 exp(-0.138 u) (1 - exp(-0.1 u)),  u in cycles/degree,
//     u = f pi d / 180,  f in cycles/mm on the page, d the distance in mm,
//
// used as a low-pass filter: 1 up to its peak (u = 5.45, 1.04 cycles/mm at
// 300 mm), so the mean tone and slow changes pass whole, and VTF(u) /
// VTF(peak) above it (the peak value is 1.0003; the division keeps the
// response continuous). It is multiplied by the aperture of a square dot
// that fills its cell, sinc(fx / dpi_x) sinc(fy / dpi_y), and applied in
// the Fourier domain on the physical frequency grid, so that planes at
// 720x720 and 1440x720 are seen alike.
//
// The filter runs on tiles with power-of-two sides. Each tile carries at
// least `padMm` of surrounding image on every side (the image itself where
// it is there, mirrored at its edges), which is ample: the filter's kernel
// holds 99.7 % of its weight within 3 mm.
#ifndef KOHALF_TOOLS_QUALITY_EYE_FILTER_H_
#define KOHALF_TOOLS_QUALITY_EYE_FILTER_H_

#include <cstdint>
#include <vector>

namespace kohalf_quality {

inline constexpr double kMmPerInch = 25.4;

struct Resolution {
  int x = 720, y = 720;  // dots per inch across and down
};

// Columns x0..x1-1, rows y0..y1-1.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// A picture of small codes with a value for each: a dot plane (codes 0 and
// 1, values 0 and 1) or a map of overprints (codes 0..15) with a color
// value for each overprint.
struct Field {
  int width = 0, height = 0;
  const uint8_t *codes = nullptr;  // width * height, rows top to bottom
  float value[16] = {};
};

struct EyeOptions {
  double distanceMm = 300;
  double padMm = 3;
};

// The filter's response (eye times nothing else) at a frequency in
// cycles/mm on the page.
double EyeResponse(double cyclesPerMm, double distanceMm);

// One request: the filtered field over `region` (inside the field), row by
// row into *out (region width * height values).
struct FilterRequest {
  const Field *field = nullptr;
  Rect region;
  std::vector<float> *out = nullptr;
};

// Runs every request; requests share transforms two at a time (the filter
// is real and even, so a pair goes through one complex transform as its
// real and imaginary parts).
void EyeFilter(const std::vector<FilterRequest> &requests, Resolution dpi, const EyeOptions &options);

}  // namespace kohalf_quality

#endif  // KOHALF_TOOLS_QUALITY_EYE_FILTER_H_
