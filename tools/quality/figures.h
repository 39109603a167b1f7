// figures.h: the smoothness and tone figures of a printed target, from its
// dot planes. Coverage and graininess are fractions of area (0..1; the
// report shows percent).
//
// Per flat patch, over the patch less a margin at every edge:
//   cover     fraction of the dot positions inked (raw)
//   G         graininess: standard deviation of the eye-filtered plane
//   sdL*      standard deviation of L* of the eye-filtered print: each
//             dot's overprint color in the printer model's root space
//             (Y^(1/n), in which the cellular Yule-Nielsen-Neugebauer
//             color is a sum over area fractions, so filtering it is
//             filtering the sixteen overprint-fraction maps), then Y and
//             media-relative L*
//   L*        of the patch's mean overprint fractions
//   stacking  per pair of inks a, b: P(both) / (P(a) P(b)); 1 for planes
//             placed independently, 1 / P(b) when every a dot is on a b
//             dot's, 0 for dots kept apart
//   repeat    the smallest shift s <= 256 across (and down) at which the
//             overprint map repeats exactly over the interior; 0 for none
// Per row of a tone target (patches stepping one ink): the row ink's
// coverage against its intended coverage: reversals (coverage falls
// while the input darkens), plateaus (does not change), the largest step
// ratio and the smallest, roughness (the largest distance from a
// least-squares cubic through the curve); and L* reversals (the mean L*
// rises while the input darkens).
// Per ramp (its band less the margin at every side), along x:
//   windows of 2 mm: the eye-filtered plane less each window's linear
//   trend across x (the ramp's own slope), its standard deviation; G all
//   is the mean over all windows, G mid over windows of 25..75 % coverage,
//   and the tone bands 5..25 % and 37.5..62.5 %, by measured coverage
//   profile in 1 mm bins: max drop, the largest fall below the running
//   maximum (a tone reversal); slope ratio of 5 mm bins, coverage step
//   over intended step, least and most
#ifndef KOHALF_TOOLS_QUALITY_FIGURES_H_
#define KOHALF_TOOLS_QUALITY_FIGURES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/color/printer_model.h"
#include "tools/quality/eye_filter.h"
#include "tools/quality/targets.h"

namespace kohalf_quality {

inline constexpr int kMaxRepeat = 256;
inline constexpr int kInkPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// The planes of a print, ink k = 0 cyan, 1 magenta, 2 yellow, 3 black;
// one byte per dot (1 = inked). An ink that was not printed has no plane.
struct PlaneSet {
  int width = 0, height = 0;
  std::vector<uint8_t> ink[4];
  bool Has(int k) const { return !ink[k].empty(); }
  int Count() const { return Has(0) + Has(1) + Has(2) + Has(3); }
};

struct MeasureOptions {
  EyeOptions eye;
  double marginMm = 2;
};

// NaN where a figure does not apply (no plane, a ratio of an ink with no dots).
struct PatchFigures {
  std::string label;
  char row = 'K';
  double intended = 0;
  double cover[4] = {}, grain[4] = {};
  double lightness = 0, sdL = 0;
  double stacking[6] = {};
  int repeatX = 0, repeatY = 0;
};

struct ToneFigures {
  char ink = 'K';
  int reversals = 0, plateaus = 0, lightnessReversals = 0;
  double stepMin = 0, stepMax = 0, roughness = 0;
};

struct RampWindow {
  double intended = 0, cover = 0, grain = 0;
};

struct RampFigures {
  std::vector<RampWindow> windows;
  std::vector<double> profile;  // coverage in 1 mm bins
  double grainAll = 0, grainMid = 0, grainLight = 0, grainMiddle = 0;
  double maxDrop = 0, slopeMin = 0, slopeMax = 0;
};

struct TargetFigures {
  std::string name;
  bool ramp = false;
  std::vector<PatchFigures> patches;
  std::vector<ToneFigures> tones;
  RampFigures band;
};

// Measures the planes of `target` printed at `dpi`, colors through
// `response` (the printer model at that resolution). False with a message
// when the planes are not the target's size or hold no ink the target asks for.
bool MeasureTarget(const Target &target, const PlaneSet &planes, Resolution dpi,
                   const kohalf_color::PrintResponse &response, const MeasureOptions &options,
                   TargetFigures *figures, std::string *error);

// The patch `box` less `marginMm` at every edge.
Rect Interior(const Rect &box, Resolution dpi, double marginMm);

// Standard deviation of the eye-filtered field over `region`.
double Graininess(const Field &field, const Rect &region, Resolution dpi, const EyeOptions &options);

// P(a and b) / (P(a) P(b)) over `region` of two planes `width` wide; NaN
// when either has no dot there.
double StackingRatio(const uint8_t *a, const uint8_t *b, int width, const Rect &region);

// The smallest shift 1..maxShift (across, or down when `down`) at which
// `codes` (`width` wide) repeats exactly over `region`; 0 when none does.
int RepeatShift(const uint8_t *codes, int width, const Rect &region, bool down, int maxShift = kMaxRepeat);

}  // namespace kohalf_quality

#endif  // KOHALF_TOOLS_QUALITY_FIGURES_H_
