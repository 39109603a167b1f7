// color_math.cc: reproducible elementary functions and colorimetry.
#include "tools/color/color_math.h"

#include <cmath>

namespace kohalf_color {
namespace {

// Builds logarithm, exponential, power, cube root, arctangent and sine from series or iterations
// of fixed length, then uses them to convert sRGB codes through linear light to D50 XYZ, and XYZ
// to Lab and back. Nothing here keeps state. Each elementary function first reduces its argument
// to a small range, evaluates there and then undoes the reduction. Ciede2000 instead calls the C
// library's pow, exp and trigonometry, so its last bits may vary between platforms.
constexpr double kLn2 = 0.69314718055994530942;

// sRGB (D65) to XYZ adapted to D50 by Bradford, and its inverse.
constexpr double kToXyz[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                 {0.2225045, 0.7168786, 0.0606169},
                                 {0.0139322, 0.0971045, 0.7141733}};
constexpr double kToRgb[3][3] = {{3.1338561, -1.6168667, -0.4906146},
                                 {-0.9787684, 1.9161415, 0.0334540},
                                 {0.0719453, -0.2289914, 1.4052427}};

constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

// The two branches meet at the threshold: kappa times epsilon is 8, so the line gives 24 / 116 = 6
// / 29, the cube root of 216 / 24389.
double LabF(double t) { return t > kLabEpsilon ? ExactCbrt(t) : (kLabKappa * t + 16) / 116; }
double LabFInverse(double f) {
  // Comparing the cube, not f, reuses the threshold of LabF, so a round trip takes the matching
  // branch.
  const double cube = f * f * f;
  return cube > kLabEpsilon ? cube : (116 * f - 16) / kLabKappa;
}

// atan(t) for |t| <= 1: two half-angle steps bring t under tan(pi/16),
// where the series converges fast.
double AtanUnit(double t) {
  // Each step replaces tan(a) by tan(a / 2) using only a square root: 1 becomes 0.4142, then
  // 0.1989. Two halvings are why the result is multiplied by 4.
  for (int i = 0; i < 2; ++i) t = t / (1 + std::sqrt(1 + t * t));
  const double t2 = t * t;
  double sum = 0;
  // With t2 below 0.04 the first omitted term is under 1e-19, so more terms would not change a
  // double.
  for (int k = 25; k >= 1; k -= 2) sum = 1.0 / k - t2 * sum;
  // sum = 1 - t2/3 + t2^2/5 - ... evaluated from the inside out
  return 4 * t * sum;
}

}  // namespace

double ExactLog(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // x = m 2^exponent, m in [0.5, 1)
  // Centers m on 1, between sqrt(1/2) and sqrt(2), to keep s small. For x = 8, frexp gives 0.5 and
  // 4, which become 1 and 3; s is then 0 and the result is 3 ln 2.
  if (m < 0.70710678118654752440) {
    m *= 2;
    --exponent;
  }
  const double s = (m - 1) / (m + 1);  // |s| < 0.172
  const double s2 = s * s;
  double sum = 0;
  for (int k = 23; k >= 1; k -= 2) sum = 1.0 / k + s2 * sum;
  return exponent * kLn2 + 2 * s * sum;
}

double ExactExp(double x) {
  if (x < -745) return 0;
  if (x > 709) return HUGE_VAL;
  const double k = std::nearbyint(x / kLn2);
  const double r = x - k * kLn2;  // |r| <= ln2 / 2
  double sum = 1;
  // The Taylor series evaluated from the inside out: 1 + r (1 + r/2 (1 + r/3 ...)).
  for (int n = 20; n >= 1; --n) sum = 1 + r * sum / n;
  return std::ldexp(sum, static_cast<int>(k));
}

double ExactPow(double x, double y) {
  // This test comes first, so 0 to the power 0 gives 0, and negative bases give 0 as well.
  if (x <= 0) return 0;
  if (x == 1 || y == 0) return 1;
  return ExactExp(y * ExactLog(x));
}

double ExactCbrt(double x) {
  if (x == 0) return 0;
  const double sign = x < 0 ? -1 : 1;
  const double v = x * sign;
  int exponent = 0;
  double m = std::frexp(v, &exponent);  // v = m 2^exponent
  // The exponent must be a multiple of 3 so that its cube root is a whole power of two. For 2, m =
  // 0.5 and exponent 2 become 0.25 and 3; the root 0.63 is then doubled to 1.26.
  while (exponent % 3 != 0) {
    m /= 2;
    ++exponent;
  }
  // m in [1/8, 1): start from a straight line through the ends and refine
  // by Newton's method, a fixed number of steps.
  double y = 0.5 + 0.5 * m;
  for (int i = 0; i < 8; ++i) y -= (y * y * y - m) / (3 * y * y);
  return sign * std::ldexp(y, exponent / 3);
}

double ExactAtan2(double y, double x) {
  if (x == 0 && y == 0) return 0;
  const double ax = std::fabs(x), ay = std::fabs(y);
  // Dividing the smaller magnitude by the larger keeps AtanUnit's argument within 0..1 and the
  // divisor above zero; steeper angles come from the complement.
  double angle = ay <= ax ? AtanUnit(ay / ax) : kPi / 2 - AtanUnit(ax / ay);
  if (x < 0) angle = kPi - angle;
  return y < 0 ? -angle : angle;
}

void ExactSinCos(double angle, double *sine, double *cosine) {
  // Sixteen halvings' worth of reduction, then doubling back.
  double x = angle / 16;
  const double x2 = x * x;
  double s = 0, c = 0;
  // Sums the series of sin(x) / x; the missing factor x is multiplied in after both loops.
  for (int n = 21; n >= 1; n -= 2) s = 1 - x2 * s / ((n + 1) * (n + 2));
  for (int n = 20; n >= 0; n -= 2) c = 1 - x2 * c / ((n + 1) * (n + 2));
  s *= x;
  // Four doublings undo the division by 16. The new sine waits in s2 because the cosine step still
  // needs the old one.
  for (int i = 0; i < 4; ++i) {
    const double s2 = 2 * s * c;
    c = c * c - s * s;
    s = s2;
  }
  *sine = s;
  *cosine = c;
}

double SrgbToLinear(double code) {
  const double v = code / 255;
  return v <= 0.04045 ? v / 12.92 : ExactPow((v + 0.055) / 1.055, 2.4);
}

double LinearToSrgb(double linear) {
  // Negative values, which out-of-gamut colors produce, also take the straight line and keep their
  // sign; ExactPow would turn them into 0.
  if (linear <= 0.0031308) return 12.92 * linear;
  return 1.055 * ExactPow(linear, 1 / 2.4) - 0.055;
}

Xyz SrgbToXyzD50(double r, double g, double b) {
  const double lin[3] = {SrgbToLinear(r), SrgbToLinear(g), SrgbToLinear(b)};
  double out[3];
  // The matrix rows add up to 0.96422, 1 and 0.82521, so code 255 in all channels lands on kD50.
  for (int i = 0; i < 3; ++i) out[i] = kToXyz[i][0] * lin[0] + kToXyz[i][1] * lin[1] + kToXyz[i][2] * lin[2];
  return {out[0], out[1], out[2]};
}

void XyzD50ToLinearSrgb(const Xyz &xyz, double rgb[3]) {
  for (int i = 0; i < 3; ++i) rgb[i] = kToRgb[i][0] * xyz.x + kToRgb[i][1] * xyz.y + kToRgb[i][2] * xyz.z;
}

Lab XyzToLab(const Xyz &xyz, const Xyz &white) {
  const double fx = LabF(xyz.x / white.x), fy = LabF(xyz.y / white.y), fz = LabF(xyz.z / white.z);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Xyz LabToXyz(const Lab &lab, const Xyz &white) {
  const double fy = (lab.l + 16) / 116;
  const double fx = fy + lab.a / 500, fz = fy - lab.b / 200;
  return {white.x * LabFInverse(fx), white.y * LabFInverse(fy), white.z * LabFInverse(fz)};
}

double HueDegrees(const Lab &c) {
  double h = ExactAtan2(c.b, c.a) * 180 / kPi;
  return h < 0 ? h + 360 : h;
}

double DeltaE76(const Lab &p, const Lab &q) {
  const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

// CIEDE2000 as G. Sharma, W. Wu and E. N. Dalal give it ("The CIEDE2000
// color-difference formula: implementation notes, supplementary test data,
// and mathematical observations", Color Res. Appl. 30, 2005).
double Ciede2000(const Lab &p, const Lab &q) {
  const double deg = kPi / 180;
  const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
  const double cm = (c1 + c2) / 2;
  const double cm7 = std::pow(cm, 7);
  // g goes from 0.5 near the neutral axis to 0 at high chroma, so a is stretched for near-grays
  // only.
  const double g = 0.5 * (1 - std::sqrt(cm7 / (cm7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
  const double cp1 = std::hypot(a1, p.b), cp2 = std::hypot(a2, q.b);
  auto hue = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    double h = std::atan2(b, a) / deg;
    return h < 0 ? h + 360 : h;
  };
  const double hp1 = hue(p.b, a1), hp2 = hue(q.b, a2);
  const double dl = q.l - p.l, dc = cp2 - cp1;
  double dh = 0;
  if (cp1 * cp2 != 0) {
    dh = hp2 - hp1;
    // Takes the shorter way round the hue circle: from 350 to 10 degrees is -340, corrected to 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh * deg / 2);
  const double lm = (p.l + q.l) / 2, cpm = (cp1 + cp2) / 2;
  // If either color is neutral the sum stays unhalved; the neutral one has hue 0, so the sum is
  // the other color's hue.
  double hm = hp1 + hp2;
  if (cp1 * cp2 != 0) {
    if (std::fabs(hp1 - hp2) <= 180) {
      hm /= 2;
    } else {
      // Hues more than 180 degrees apart average across the 0 / 360 seam: 350 and 10 give 0, not
      // 180.
      hm = hm < 360 ? (hm + 360) / 2 : (hm - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg) +
                   0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
  const double dtheta = 30 * std::exp(-((hm - 275) / 25) * ((hm - 275) / 25));
  const double cpm7 = std::pow(cpm, 7);
  const double rc = 2 * std::sqrt(cpm7 / (cpm7 + std::pow(25.0, 7)));
  const double lm50 = (lm - 50) * (lm - 50);
  const double sl = 1 + 0.015 * lm50 / std::sqrt(20 + lm50);
  const double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
  // Couples the chroma and hue differences, with its peak around hue 275; elsewhere dtheta, and
  // with it this term, fades to zero.
  const double rt = -std::sin(2 * dtheta * deg) * rc;
  const double x = dl / sl, y = dc / sc, z = dH / sh;
  return std::sqrt(x * x + y * y + z * z + rt * y * z);
}

}  // namespace kohalf_color
