// profile.h: color tables made the way a printer profiler makes them.
//
// 1. A characterization target: patches of ink amounts, every combination
//    of nine levels of each ink (kTargetLevels), 6561 in all.
// 2. Its print through the real job (the module's own objects and band
//    calls, the amounts handed over as ink input) is measured: through the
//    printer model (the default resource set), or with an instrument on a
//    real print (`kohalf profile build`, measurements in CGATS text).
// 3. The measurements make the job's forward model, ink amounts to CIELAB:
//    interpolation between the patches, multilinear in the space where
//    the printer model's sums are linear (XYZ relative to the paper, to the
//    power 1 / n).
// 4. The model is inverted at every node of the job's color table: the
//    sRGB node's CIELAB (D50, media-relative) is mapped into the printer's
//    gamut (below), black is chosen by a stated rule, and cyan, magenta and
//    yellow are solved for, within the total ink limit.
//
// Gamut mapping: lightness is scaled onto the printer's range (the source
// black becomes the darkest neutral the job prints, white stays the paper:
// black-point compensation); a color still outside the gamut moves in a
// straight line toward the neutral axis point at the lightness of the
// gamut's cusp of its hue, to the boundary; its hue is kept and no ink
// is clipped on its own.
//
// Black generation: with L, C the mapped color's lightness and chroma, d
// its darkness 0 (paper) .. 1 (darkest neutral) and B(L) the black that
// alone prints lightness L, black is
//     B(L) * S((d - blackStart) / w) * max(0, 1 - C / blackChroma)
// (S the smooth step 3t^2 - 2t^3, 0 below 0 and 1 above 1; w is
// blackWidth, or 1 - blackStart when that is 0; blackStart and blackWidth
// 0 take S as 1: neutrals in black alone); where the color cannot be made with that
// black, the nearest black that can is taken.
//
// Then the closed loop (CorrectNodes): the table printed node by node
// through the job's own color path, measured, and corrected.
#ifndef KOHALF_TOOLS_PROFILE_PROFILE_H_
#define KOHALF_TOOLS_PROFILE_PROFILE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/color/color_math.h"
#include "tools/color/printer_model.h"

namespace kohalf_profile {

inline constexpr int kTargetLevelCount = 9;
inline constexpr uint8_t kTargetLevels[kTargetLevelCount] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
inline constexpr int kTargetPatches = 6561;  // 9^4

// Patch p's ink amounts (cyan, magenta, yellow, black): cyan varies
// fastest, black slowest.
void TargetPatch(int p, uint8_t ink[4]);

// One measured patch of the target.
struct Measurement {
  uint8_t ink[4] = {};
  kohalf_color::Xyz xyz;  // absolute D50 XYZ, Y of the perfect white 1
};

// A job of the module, as the print tool makes it.
struct Job {
  int method = 1;  // HalftoneParams.method: 1 diffusion, 3 screening, 2 matrix
  int variant = 0;
  int resolutionX = 720, resolutionY = 720;
};

// The job of an engine name (diffusion, screen, matrix) at a resolution,
// as the print tool runs it by default; false for any other name.
bool MakeJob(const std::string &engine, int resolutionX, int resolutionY, Job *job);

// Finds a resource by identifier (the shape of a pack's lookup).
using ResourceLookup = std::function<bool(int32_t id, const uint8_t **data, uint32_t *size)>;

// What the band calls of PrintPatches get: four ink amounts (no table),
// red, green and blue in bytes 1 to 3 (through the job's normal-mode
// table), or one gray level in byte 0 (black only, through the table's
// gray curve).
enum class PatchInput { kInks, kRgb, kGray };

// Prints a page through the job: the module's objects made and fed as the
// print tool's job of that input would have them, then one band call per
// row. `source` writes row y's `width` pixels, four bytes each (one for
// gray input; the buffer keeps what the call before wrote). `sink` gets
// the row's dots, four planes of `rowBytes` bytes one after the other (cyan
// first, most significant bit first), or the black plane alone. False with
// a message when a call of the module fails.
using RowSource = std::function<void(int y, uint8_t *pixels)>;
using DotRowSink = std::function<void(int y, const uint8_t *planes, int rowBytes)>;
bool PrintRows(const Job &job, const ResourceLookup &resources, PatchInput input, int width, int height,
               const RowSource &source, const DotRowSink &sink, std::string *error);

// Prints the target through the job, with the color tables and halftone
// resources that `resources` holds (the job's normal-mode table supplies
// the halftoning object its tables), and measures every patch through the
// printer model. False with a message when a call of the module fails.
bool MeasureTarget(const Job &job, const ResourceLookup &resources,
                   const kohalf_color::PrinterModel &model, std::vector<Measurement> *patches,
                   std::string *error);

// Prints `count` flat patches through the job and measures each through
// the response: pixelOf(p, pixel) gives patch p's source bytes, with the
// adjustments kohalf print passes.
bool PrintPatches(const Job &job, const ResourceLookup &resources, PatchInput input, int count,
                  const std::function<void(int, uint8_t[4])> &pixelOf, const kohalf_color::PrintResponse &response,
                  std::vector<kohalf_color::Xyz> *colors, std::string *error);

// How a table is made from the forward model.
struct InversionRules {
  double totalInk = 3.0;     // most ink of all four together, in full inks
  double blackStart = 0.35;  // darkness at which black begins (0: neutrals in black alone)
  double blackChroma = 40;   // chroma at and above which no black is used
  double blackWidth = 0;     // darkness over which black comes in fully (0: from blackStart to 1)
  double spread = 2.0;       // the interpolation's exponent n (1 / n power)
};

// The forward model of one job, from the measured target.
struct ForwardModel {
  double n = 2;
  kohalf_color::Xyz paper;
  std::vector<double> root;  // kTargetPatches x 3: (XYZ / paper)^(1/n)
  // x^n and the cube root of CIELAB as tables over 0..1 with straight
  // lines between their entries (exact to about 1e-6, many times faster).
  std::vector<double> power, cubeRoot;
};
bool MakeForwardModel(const std::vector<Measurement> &patches, double n, ForwardModel *model,
                      std::string *error);
// Media-relative D50 CIELAB of ink amounts 0..255 (any real values).
kohalf_color::Lab Predict(const ForwardModel &model, const double ink[4]);

// What inverting the model found about the printer, for reports.
struct GamutSummary {
  double darkestNeutral = 0;  // L* of the darkest neutral
};

// The ink amounts of every node of a table of `gridCount` points per axis
// (the axes' levels round(255 i / (count - 1))), node (i1, i2, i3) for
// red, green, blue levels at index (i1 * n + i2) * n + i3, four bytes each;
// and the black-only amounts along the gray axis (gray point j).
struct TableInks {
  std::vector<uint8_t> entries;
  std::vector<uint8_t> grayBlack;       // the gray curve of black-only jobs
  std::vector<uint8_t> grayEntryBlack;  // black alone for the gray entries
};
TableInks InvertModel(const ForwardModel &model, const InversionRules &rules, int gridCount,
                      GamutSummary *summary = nullptr);

// One closed-loop pass over a table's nodes, as a profiler refines its
// table against the real device: `measured` holds what each node's sRGB
// color printed as (media-relative CIELAB, node order as in TableInks),
// printed through the whole job with the table as it stands; each node's
// cyan, magenta and yellow move by the forward model's local slopes toward
// what the gamut mapping aims at. Black stays as chosen.
void CorrectNodes(const ForwardModel &model, const InversionRules &rules, int gridCount,
                  const std::vector<kohalf_color::Lab> &measured, TableInks *inks);

// The black-only job's gray curve, from its print: `measured` holds the
// lightness (media-relative L*) of black amounts 0, 8, 16, ..., 248, 255
// printed through the job. Each gray point gets the black that prints its
// lightness scaled onto the range from paper to full black.
void GrayCurveFromPrint(const std::vector<double> &measured, int gridCount, TableInks *inks);

// The closed loop, as the default set runs it: how many passes a job's
// table gets (error diffusion strays furthest from the target's flat
// patches, since the dithered choice of nodes changes how the inks' dots
// meet; a screen prints a node's amounts much as their patch).
int ClosedLoopPasses(const Job &job);

// The rules the default set makes a job's tables with. Black, by the
// luminance texture of flat grays and light tones: error diffusion prints
// middle and dark neutrals in black alone and light ones in the three
// colors, with a short change between (a mix of black and color dots is
// the grainiest of the three); screening starts black later and slowly,
// its black alone being grainier than the colors; the matrix engine, whose
// black excludes the other inks from its dots, prints neutrals in black.
InversionRules DefaultRules(const Job &job);

// Level i of a table axis of `count` points: round(255 i / (count - 1)).
uint8_t NodeLevel(int i, int count);

// Prints every node of a table of `gridCount` points per axis as a flat
// patch of its sRGB color through the job's own color path (the job's
// normal-mode table in `resources`) and measures it through the response:
// absolute XYZ, node order as in TableInks.
bool MeasureNodes(const Job &job, const ResourceLookup &resources, const kohalf_color::PrintResponse &response,
                  int gridCount, std::vector<kohalf_color::Xyz> *colors, std::string *error);

// The inks a color table holds (what FillColorTable put there: the
// entries, the gray curve and the gray entries' black).
bool TableInksOf(const std::vector<uint8_t> &table, TableInks *inks, std::string *error);

// The black-only job's gray curve, as the default set makes it for the
// hybrid engine (the matrix engine's black-only kernel takes the levels as
// they come, without a table): black amounts 0, 8, 16, ..., 248, 255
// (kGrayRampSteps patches, GrayRampBlack(p)) printed through the job's
// black-only path with a curve of black rising evenly (EvenGrayCurve),
// measured, and the curve made from that print (GrayCurveFromPrint).
bool HasGrayCurve(const Job &job);
inline constexpr int kGrayRampSteps = 33;
int GrayRampBlack(int p);
void EvenGrayCurve(int gridCount, TableInks *inks);
bool MeasureGrayRamp(const Job &job, const ResourceLookup &resources, const kohalf_color::PrintResponse &response,
                     std::vector<kohalf_color::Xyz> *colors, std::string *error);

// Puts the inks into a color table resource of the same grid (its header
// kept): the entries, the gray black values, and gray entries of black
// alone.
bool FillColorTable(const TableInks &inks, std::vector<uint8_t> *table, std::string *error);

// The gamut mapping alone, for checking prints: the media-relative CIELAB
// the table aims at for an sRGB color.
class GamutMap {
 public:
  GamutMap(const ForwardModel &model, const InversionRules &rules);
  kohalf_color::Lab Target(double r, double g, double b) const;
  bool InGamut(const kohalf_color::Lab &source) const;  // before any chroma change
  double darkestNeutral() const { return lmin_; }
  // The most chroma the printer makes at a lightness and hue (degrees).
  double BoundaryChroma(double l, double hue) const { return MaxChroma(l, hue); }

 private:
  friend TableInks InvertModel(const ForwardModel &, const InversionRules &, int, GamutSummary *);
  double MaxChroma(double l, double hue) const;
  kohalf_color::Lab MapLab(const kohalf_color::Lab &source) const;
  const ForwardModel &model_;
  InversionRules rules_;
  double lmin_ = 0;
  std::vector<double> boundary_;  // kLightBins x kHueBins maximum chroma
  std::vector<double> cuspLight_; // kHueBins
};

}  // namespace kohalf_profile

#endif  // KOHALF_TOOLS_PROFILE_PROFILE_H_
