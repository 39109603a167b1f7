// color_math.h: colorimetry for the printer model, the proof and the color
// table builder: sRGB, CIE XYZ and CIELAB, the D50 white of print
// measurement, and color differences.
//
// The table builder's results are bytes that must come out the same on
// every machine, so everything it calls here is made of additions,
// multiplications, divisions and square roots alone (IEEE operations,
// rounded the same everywhere), never of the C library's pow, cbrt, exp,
// log or trigonometry, whose last bits differ between libraries and CPUs.
#ifndef KOHALF_TOOLS_COLOR_COLOR_MATH_H_
#define KOHALF_TOOLS_COLOR_COLOR_MATH_H_

#include <cstdint>

namespace kohalf_color {

struct Xyz {
  double x = 0, y = 0, z = 0;
};

struct Lab {
  double l = 0, a = 0, b = 0;
};

// The D50 white (ICC profile connection space), Y = 1.
inline constexpr Xyz kD50{0.96422, 1.0, 0.82521};

// Exactly reproducible elementary functions (see the file comment).
double ExactLog(double x);             // x > 0
double ExactExp(double x);
double ExactPow(double x, double y);   // x >= 0; 0 for x == 0
double ExactCbrt(double x);            // any sign
double ExactAtan2(double y, double x); // radians, -pi..pi
void ExactSinCos(double angle, double *sine, double *cosine);
inline constexpr double kPi = 3.14159265358979323846;

// sRGB: component code 0..255 to linear light 0..1 and back (the encoded
// value 0..1, not rounded).
double SrgbToLinear(double code);
double LinearToSrgb(double linear);

// An sRGB color (codes 0..255) as XYZ relative to D50 (white = kD50),
// through the sRGB primaries and the Bradford adaptation from D65.
Xyz SrgbToXyzD50(double r, double g, double b);
// The other way: linear-light sRGB (0..1, not clipped) of a D50 XYZ.
void XyzD50ToLinearSrgb(const Xyz &xyz, double rgb[3]);

// CIELAB relative to `white`.
Lab XyzToLab(const Xyz &xyz, const Xyz &white = kD50);
Xyz LabToXyz(const Lab &lab, const Xyz &white = kD50);

inline double Chroma(const Lab &c);
// Hue angle in degrees, 0..360.
double HueDegrees(const Lab &c);

// CIE 1976 and CIEDE2000 (kL = kC = kH = 1) color differences.
double DeltaE76(const Lab &p, const Lab &q);
double Ciede2000(const Lab &p, const Lab &q);

}  // namespace kohalf_color

#include <cmath>

inline double kohalf_color::Chroma(const Lab &c) { return std::sqrt(c.a * c.a + c.b * c.b); }

#endif  // KOHALF_TOOLS_COLOR_COLOR_MATH_H_
