// cgats.h: CGATS text, the exchange form of color-measurement software,
// and the measured target in it.
//
// A file is one table: an identifier line (CGATS.17, CTI3, ...), keyword
// lines (NAME VALUE, a value a number or a "quoted string"; KEYWORD "NAME"
// declares a keyword of one's own), NUMBER_OF_FIELDS, the field names
// between BEGIN_DATA_FORMAT and END_DATA_FORMAT, NUMBER_OF_SETS, and one set
// of values a line between BEGIN_DATA and END_DATA. '#' starts a comment
// outside a string; a doubled quote inside a string is one quote; lines
// end in LF or CR LF. Anything after END_DATA (a further table) is not
// read.
//
// The measured target: the fields CMYK_C, CMYK_M, CMYK_Y, CMYK_K (ink in
// percent, 0..100; the amount is round(percent * 2.55)), or RGB_R, RGB_G,
// RGB_B for a table's nodes, and XYZ_X, XYZ_Y,
// XYZ_Z (absolute, D50, Y of the perfect white 100) or LAB_L, LAB_A, LAB_B
// (D50); XYZ is taken when both are there. Other fields (SAMPLE_ID,
// spectra, positions) are not used.
#ifndef KOHALF_TOOLS_PROFILE_CGATS_H_
#define KOHALF_TOOLS_PROFILE_CGATS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/profile/profile.h"

namespace kohalf_profile {

// Limits of what is read: larger files, longer lines and wider formats are
// refused before they are looked at further.
inline constexpr size_t kCgatsMaxBytes = size_t{64} << 20;
inline constexpr size_t kCgatsMaxLine = 65536;
inline constexpr size_t kCgatsMaxFields = 4096;

struct CgatsKeyword {
  std::string name;
  std::string value;    // a string without its quotes
  bool quoted = false;  // written as "value"
};

struct CgatsTable {
  std::string identifier = "CGATS.17";
  // In file order, KEYWORD declarations among them; not NUMBER_OF_FIELDS
  // and NUMBER_OF_SETS, which follow from the fields and the sets.
  std::vector<CgatsKeyword> keywords;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> sets;  // each as many values as fields
  std::vector<int> setLines;                   // the line of each set read (for messages)

  // The column of a field, or -1.
  int Field(const std::string &name) const;
};

// Reads a table from `text`; `name` (the file) starts every message:
// "MEASURED.ti3 line 12: 10 values, the format has 11 fields".
bool ParseCgats(const std::string &text, const std::string &name, CgatsTable *table, std::string *error);

// Reads the file `path` (refused unread when over kCgatsMaxBytes).
bool ReadCgatsFile(const std::string &path, CgatsTable *table, std::string *error);

// The text of a table (LF line ends); values that are not plain tokens are
// quoted.
std::string FormatCgats(const CgatsTable &table);

// A decimal number as CGATS data writes it (sign, digits, point, exponent),
// times 10^shift, rounded once to the nearest double; false for anything
// else, inf and nan among them.
bool ParseCgatsNumber(const std::string &text, double *value, int shift = 0);

// Ink amount 0..255 as percent with two decimals ("12.55"), which
// round(percent * 2.55) takes back to the amount.
std::string InkPercent(uint8_t amount);

// The measured target from a table: one measurement per target patch, in
// the target's order (TargetPatch), the patches of the file matched by
// their ink amounts in any order. Refuses a patch the target does not
// have, a patch measured twice and a patch not measured, naming it.
bool TargetMeasurements(const CgatsTable &table, const std::string &name,
                        std::vector<Measurement> *patches, std::string *error);

// The measured nodes of a table of `gridCount` points per axis (printed
// through the job's color path, as MeasureNodes prints them): RGB_R, RGB_G,
// RGB_B in percent (the level is round(percent * 2.55)) and the colors as
// for the target; every node once, in any order. One absolute XYZ per node,
// in TableInks order.
bool NodeMeasurements(const CgatsTable &table, const std::string &name, int gridCount,
                      std::vector<kohalf_color::Xyz> *colors, std::string *error);

// The measured gray ramp of a black-only job (MeasureGrayRamp): CMYK_K in
// percent, black 0, 8, ... 248, 255; one absolute XYZ per step.
bool GrayMeasurements(const CgatsTable &table, const std::string &name, std::vector<kohalf_color::Xyz> *colors,
                      std::string *error);

// A table of measurements: SAMPLE_ID (1, 2, ...), CMYK_* in percent,
// XYZ_* (Y of white 100, each the shortest decimal that TargetMeasurements
// reads back as the same color to the last bit) and LAB_* (D50, six
// decimals).
CgatsTable MeasurementTable(const std::vector<Measurement> &patches, const std::string &descriptor);
// The same for measured nodes: RGB_R, RGB_G, RGB_B in percent.
CgatsTable NodeTable(int gridCount, const std::vector<kohalf_color::Xyz> &colors, const std::string &descriptor);
// And for the gray ramp: CMYK_K alone.
CgatsTable GrayTable(const std::vector<kohalf_color::Xyz> &colors, const std::string &descriptor);

}  // namespace kohalf_profile

#endif  // KOHALF_TOOLS_PROFILE_CGATS_H_
