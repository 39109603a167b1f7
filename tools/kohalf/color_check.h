// color_check.h: how faithfully a job prints color, measured from its dot
// planes through the printer model (never from its tables).
//
// The chart: the 24 patches of the standard color-rendition chart at their
// published sRGB values, a 17-step gray ramp and the six primary and
// secondary colors, printed as flat patches through the whole job. Each
// patch's print is measured over its middle (a margin of 1 mm left out)
// and compared with what the job's tables aim at: the source color mapped
// into the printer's gamut by the same gamut mapping that made the tables,
// whose forward model is measured anew from the job's own target print.
#ifndef KOHALF_TOOLS_KOHALF_COLOR_CHECK_H_
#define KOHALF_TOOLS_KOHALF_COLOR_CHECK_H_

#include <string>
#include <vector>

#include "tools/color/color_math.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/print_jobs.h"

namespace kohalf_tools {

struct ChartPatch {
  const char *name;
  uint8_t rgb[3];
  enum Kind { kChart, kGray, kPrimary } kind;
};
// The 47 patches, in order: 24 chart patches, 17 grays from white to black,
// red, green, blue, cyan, magenta, yellow.
const std::vector<ChartPatch> &ChartPatches();

struct PatchResult {
  ChartPatch patch;
  kohalf_color::Lab source;   // the sRGB color's CIELAB (D50)
  kohalf_color::Lab target;   // after the gamut mapping
  kohalf_color::Lab printed;  // measured, media-relative
  bool inGamut = false;
  double deltaE = 0;          // CIEDE2000, printed against target
};

struct ChartFigures {
  std::vector<PatchResult> patches;
  double meanInGamut = 0, maxInGamut = 0;  // over in-gamut chart and primary patches
  double maxOutOfGamut = 0;                // out-of-gamut patches against their boundary color
  double maxGrayAb = 0;                    // largest |a*| or |b*| of the gray ramp
  double maxGrayL = 0;                     // largest |L* - target L*| of the gray ramp
  bool grayFalls = true;                   // L* strictly falls from white to black
  double darkestNeutral = 0;
  int inGamutCount = 0;
};

// Prints the chart through the job (patches of `patchMm` millimetres) and
// measures it. False with a message when the job fails.
bool CheckChart(const JobRequest &job, const ResourceSource &resources, double patchMm,
                ChartFigures *figures, std::string *error);

// A picture printed `widthMm` wide through the job: the mean chroma of the
// print against the mean chroma of the gamut-mapped source, over cells of
// 1 mm.
bool CheckPictureChroma(const JobRequest &job, const ResourceSource &resources, const Image &rgb,
                        double widthMm, double *ratio, std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_COLOR_CHECK_H_
