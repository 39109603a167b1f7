// paper.cc: paper sizes and placement.
#include "tools/kohalf/paper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kodrvapi.h"
#include "tools/kodrv/devmode_file.h"
#include "tools/kodrv/setting_names.h"
#include "tools/kodrv/setting_text.h"

namespace kohalf_tools {
namespace {

// The sizes the settings library has no code for.
const PaperSize kPapers[] = {
    {"A3", 297, 420},
    {"A5", 148, 210},
    {"4x6", 101.6, 152.4},
};

constexpr const char *kDeviceName = "KORVO RQ-517V";

// The paper the settings library knows by `text` (a kodrv paper name, not
// the user size), at the size it reports for a default device mode.
bool LibraryPaper(const std::string &text, PaperSize *paper) {
  // A text the settings parser refuses, the user-size code 256 and a code without a name all end
  // here, and ParsePaper then goes on to its own table.
  const auto setting = kodrv::FindSetting("paper");
  kodrv::SetValue value;
  std::string ignored;
  const std::string values[] = {text};
  if (!setting || !kodrv::ParseValue(*setting, values, &value, &ignored) || value.record[2] == 256 ||
      kodrv::PaperName(value.record[2]).empty()) {
    return false;
  }
  kodrv::DevModeFile file;
  file.SetForm(true);
  // The name is 13 characters, so strncpy fills the other 18 of these 31 bytes with zeros.
  std::strncpy(reinterpret_cast<char *>(file.devMode()), kDeviceName, 31);
  KrvdPaperValue set{0, 0, value.record[2]};
  KrvdPaperData data{};
  // The order matters: the defaults are fetched first, the paper is set on top of them, and only
  // then is its size read back. Sizes come in tenths of a millimetre, so 2100 becomes 210 mm.
  if (KRVD_GetOrgDevMode(file.context(), file.devMode()) != 1 ||
      KRVD_SetData(file.context(), KRVD_PAPER, reinterpret_cast<intptr_t>(&set)) != KRVD_OK ||
      KRVD_GetData(file.context(), KRVD_PAPER, &data) != KRVD_OK) {
    return false;
  }
  *paper = {kodrv::PaperName(value.record[2]), data.paperWidth / 10.0, data.paperLength / 10.0};
  return true;
}

// %g drops trailing zeros and keeps six significant digits, so 297.0 prints as "297" and 101.6 as
// "101.6".
std::string Millimetres(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", mm);
  return text;
}

// The size comparison must come first: std::equal is given no end for `b` and would read past a
// shorter one.
bool EqualNoCase(const std::string &a, const std::string &b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// Tries the library's names, then kPapers, then a measured size, and leaves *paper alone when all
// three fail. "4x6" is found in the table as inches (101.6 x 152.4 mm); scanned as millimetres it
// would fall below the minimum of 10.
bool ParsePaper(const std::string &text, PaperSize *paper, std::string *error) {
  if (LibraryPaper(text, paper)) return true;
  for (const PaperSize &p : kPapers) {
    if (EqualNoCase(text, p.name)) {
      *paper = p;
      return true;
    }
  }
  double w = 0, h = 0;
  char tail = 0;
  // `tail` catches whatever follows the second number: "100x150" converts two items and passes,
  // while "100x150mm" converts three and is refused. A NaN fails the range comparisons too.
  if (std::sscanf(text.c_str(), "%lfx%lf%c", &w, &h, &tail) == 2 && w >= 10 && h >= 10 && w <= 1000 &&
      h <= 2000) {
    *paper = {text + " mm", w, h};
    return true;
  }
  *error = "--paper '" + text + "' is not a known size (A4, B5, A6, postcard, double-postcard, "
           "114x164mm, letter, legal, A3, A5, 4x6, or WIDTHxHEIGHT in millimetres, 10..1000 by 10..2000)";
  return false;
}

// *page is written only after the load, the device check and all three reads have succeeded, so a
// failure leaves it as the caller had it.
bool ReadDevModePage(const std::string &path, DevModePage *page, std::string *error) {
  kodrv::DevModeFile file;
  if (!file.Load(path, error)) return false;
  const std::string foreign = kodrv::ForeignField(file.context());
  if (!foreign.empty()) {
    *error = path + ": not a device mode of the " + kDeviceName + " (" + foreign + ")";
    return false;
  }
  KrvdPaperData paper{};
  int16_t orientation = 0, copies = 0;
  // Each `out` must point to the type the library writes for its id: a KrvdPaperData for the
  // paper, an int16_t for the other two.
  const struct {
    int32_t id;
    const char *name;
    void *out;
  } reads[] = {{KRVD_PAPER, "paper", &paper}, {KRVD_ORIENTATION, "orientation", &orientation},
               {KRVD_COPIES, "copies", &copies}};
  for (const auto &read : reads) {
    const int32_t result = KRVD_GetData(file.context(), read.id, read.out);
    if (result != KRVD_OK) {
      *error = path + ": " + read.name + " cannot be read: " +
               kodrv::DescribeFailure(file.context(), read.id, result, false);
      return false;
    }
  }
  page->landscape = orientation == 2;
  page->copies = copies;
  std::string name = kodrv::PaperName(paper.paperCode);
  // A user size has no usable name, so its measurements stand in: 1000 by 1500 tenths give
  // "100x150 mm".
  if (name.empty() || paper.paperCode == 256) {
    name = Millimetres(paper.paperWidth / 10.0) + "x" + Millimetres(paper.paperLength / 10.0) + " mm";
  }
  // The library reports the paper and its printable area already turned
  // for landscape.
  page->printable = {name + (page->landscape ? " landscape" : "") + ", printable area",
                     paper.printableWidth / 10.0, paper.printableLength / 10.0};
  return true;
}

// Compares the whole text with each pair's spelling, so "720X720" or " 720x720" is refused, and *x
// and *y are set only on a match.
bool ParseResolution(const std::string &text, int *x, int *y, std::string *error) {
  static const int kPairs[][2] = {{360, 360}, {720, 720}, {1440, 720}, {720, 360}, {360, 720}};
  for (const auto &pair : kPairs) {
    if (text == std::to_string(pair[0]) + "x" + std::to_string(pair[1])) {
      *x = pair[0];
      *y = pair[1];
      return true;
    }
  }
  *error = "--resolution '" + text + "' is not supported (360x360, 720x720, 1440x720, 720x360, 360x720)";
  return false;
}

// 210 mm at 720 dpi is 5952.76 dots and gives 5953; lround takes halves away from zero.
int MmToDots(double mm, int dpi) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); }

namespace {

// The image's size on paper in millimetres, fitted and scaled.
void FittedSize(int imageWidth, int imageHeight, const PaperSize &paper, double marginMm, double scalePercent,
                double *wMm, double *hMm) {
  // CheckMargin accepts any remainder above zero, however thin. The floor of 1 mm keeps the fit
  // positive: a margin of 52.4 on a width of 105 leaves 0.2 mm, which counts as 1.
  const double areaW = std::max(1.0, paper.widthMm - 2 * marginMm);
  const double areaH = std::max(1.0, paper.heightMm - 2 * marginMm);
  // The smaller ratio wins, so both sides fit at 100 percent. An image of 3000x2000 pixels in an
  // area of 190 x 277 mm gets 190/3000 and prints at 190 x 126.7 mm. A scale above 100 can exceed
  // the area.
  const double fit = std::min(areaW / imageWidth, areaH / imageHeight) * scalePercent / 100;
  *wMm = imageWidth * fit;
  *hMm = imageHeight * fit;
}

}  // namespace

bool CheckMargin(const PaperSize &paper, double marginMm, std::string *error) {
  // Strictly less: a margin of 52.5 on a width of 105 leaves exactly nothing and is refused.
  if (2 * marginMm < paper.widthMm && 2 * marginMm < paper.heightMm) return true;
  *error = "--margin " + Millimetres(marginMm) + " leaves no printable area on " + paper.name + " (" +
           Millimetres(paper.widthMm) + " x " + Millimetres(paper.heightMm) + " mm)";
  return false;
}

// Repeats the size calculation of FitOnPage without its minimum of one dot, so the two must stay
// in step. A side shorter than half a dot rounds to 0 and fails here.
bool CheckScale(int imageWidth, int imageHeight, const PaperSize &paper, int resolutionX, int resolutionY,
                double marginMm, double scalePercent, const std::string &what, std::string *error) {
  double wMm = 0, hMm = 0;
  FittedSize(imageWidth, imageHeight, paper, marginMm, scalePercent, &wMm, &hMm);
  const int width = MmToDots(wMm, resolutionX), height = MmToDots(hMm, resolutionY);
  if (width >= 1 && height >= 1) return true;
  char size[64];
  std::snprintf(size, sizeof size, "%.3g x %.3g mm, %d x %d dots", wMm, hMm, width, height);
  *error = "--scale " + Millimetres(scalePercent) + " leaves nothing of " + what + " (" +
           std::to_string(imageWidth) + "x" + std::to_string(imageHeight) + " pixels) on " + paper.name + ": " +
           size;
  return false;
}

Placement FitOnPage(int imageWidth, int imageHeight, const PaperSize &paper, int resolutionX,
                    int resolutionY, double marginMm, double scalePercent) {
  Placement p;
  // The page in dots is the whole paper; the margin only limits the image's size.
  p.pageWidth = MmToDots(paper.widthMm, resolutionX);
  p.pageHeight = MmToDots(paper.heightMm, resolutionY);
  // Fit in millimetres, so the image keeps its proportions on paper.
  double wMm = 0, hMm = 0;
  FittedSize(imageWidth, imageHeight, paper, marginMm, scalePercent, &wMm, &hMm);
  // Without a prior CheckScale, a side that rounds to nothing is raised to one dot here, which
  // distorts the proportions.
  p.width = std::max(1, MmToDots(wMm, resolutionX));
  p.height = std::max(1, MmToDots(hMm, resolutionY));
  // An odd spare dot goes to the right or bottom: a page of 5953 dots and an image of 5386 leave
  // 567, so x is 283. An image larger than the page gets a negative offset.
  p.x = (p.pageWidth - p.width) / 2;
  p.y = (p.pageHeight - p.height) / 2;
  return p;
}

}  // namespace kohalf_tools
