// printer_model.h: what the printed dots look like on paper. The colors of
// paper white and of the fifteen overprints of the four solid inks (each
// combination of cyan, magenta, yellow and black) in CIE XYZ, and per print
// resolution a Yule-Nielsen factor n for the growth of a dot's optical
// size. The color of an area whose fraction a_j is covered by overprint j
// (j = 0 is bare paper) is the cellular Yule-Nielsen-Neugebauer sum
//
//     X^(1/n) = sum_j a_j X_j^(1/n)     (likewise Y and Z)
//
// The same model renders the proof from the dot planes and measures the
// prints from which the color tables are made, so there is one in the
// project: resources/printer-model.txt.
//
// Text form: '#' starts a comment; lines `key = value`:
//   paper = X Y Z                   the bare paper (D50, 2 degrees, Y of
//                                   the perfect white 100)
//   overprint INKS = X Y Z          INKS the letters of the solid inks
//                                   printed together, in the order CMYK
//                                   (C, MY, CMYK, ...); all fifteen needed
//   yule-nielsen XxY = N            the factor at resolution X by Y dpi
//   source = TEXT                   where the numbers come from (free text;
//                                   repeated lines are joined)
#ifndef KOHALF_TOOLS_COLOR_PRINTER_MODEL_H_
#define KOHALF_TOOLS_COLOR_PRINTER_MODEL_H_

#include <string>
#include <vector>

#include "tools/color/color_math.h"

namespace kohalf_color {

inline constexpr int kOverprints = 16;

// Overprint index of a dot: bit k set when ink k (0 cyan, 1 magenta,
// 2 yellow, 3 black) prints there.
struct PrinterModel {
  Xyz primary[kOverprints];  // [0] is the paper; Y of the perfect white is 1
  struct Spread {
    int x = 0, y = 0;
    double n = 1;
  };
  std::vector<Spread> spreads;
  std::string source;
};

// Reads the text form; a message names the line and the fault.
bool ParsePrinterModel(const std::string &text, PrinterModel *model, std::string *error);

// The Yule-Nielsen factor for a resolution; false when the model has none.
bool SpreadFactor(const PrinterModel &model, int resolutionX, int resolutionY, double *n);

// The model at one resolution, ready for many colors.
struct PrintResponse {
  double n = 1;
  double root[kOverprints][3] = {};  // primary ^ (1 / n)
  Xyz paper;
};
PrintResponse MakeResponse(const PrinterModel &model, double n);

// The color of an area from its overprint fractions (summing to 1), in
// absolute D50 XYZ (the paper's own Y, not 1).
Xyz ColorOfAreas(const PrintResponse &response, const double area[kOverprints]);
// The same color in the response's root space (X^(1/n), ...): sums of
// areas there are linear, which is what interpolation between measured
// patches relies on.
void RootOfAreas(const PrintResponse &response, const double area[kOverprints], double root[3]);
Xyz FromRoot(const PrintResponse &response, const double root[3]);

// Media-relative: XYZ scaled per component so that the paper is the D50
// white (what a print looks like to an eye adapted to its paper).
Xyz MediaRelative(const Xyz &paper, const Xyz &xyz);

// Adds to counts[combo] the dots x0..x1-1 of one row of 1-bit dot planes
// (the first dot in the top bit of its byte) that carry exactly the inks of
// combo: bit k is plane k, or bit 3 (black) for a single plane.
void CountOverprints(const uint8_t *const rows[], int planes, int x0, int x1, int64_t counts[kOverprints]);

// Demichel's overprint fractions of inks with the given coverages 0..1
// placed independently of each other (count 1: black only).
void DemichelAreas(const double *coverage, int count, double area[kOverprints]);

// The default printer model's text, built into the tools.
const std::string &DefaultPrinterModelText();

}  // namespace kohalf_color

#endif  // KOHALF_TOOLS_COLOR_PRINTER_MODEL_H_
