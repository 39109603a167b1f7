// paper.h: paper sizes, print resolutions and the placement of an image on
// the page.
#ifndef KOHALF_TOOLS_KOHALF_PAPER_H_
#define KOHALF_TOOLS_KOHALF_PAPER_H_

#include <string>

#include "tools/kohalf/print_job.h"

namespace kohalf_tools {

struct PaperSize {
  std::string name;
  double widthMm, heightMm;
};

// A paper of the settings library by the name kodrv gives it (A4, B5, A6,
// postcard, double-postcard, 114x164mm, letter, legal), at the size the
// library reports; one of the tool's own sizes (A3, A5, 4x6), which the
// driver prints as user sizes; or "WxH" in millimetres. Any case. False
// with a message listing the names otherwise.
bool ParsePaper(const std::string &text, PaperSize *paper, std::string *error);

// The page a device mode sets, as the settings library reports it.
struct DevModePage {
  PaperSize printable;  // the printable area (the library turns it for landscape)
  int copies = 1;
  bool landscape = false;
};

// Reads the device-mode file at `path` as kodrv reads it (663 bytes, a
// device mode of this driver) and asks the settings library for its paper,
// orientation and copies. False with a one-line message naming the file
// otherwise.
bool ReadDevModePage(const std::string &path, DevModePage *page, std::string *error);

// "720x720" and the other supported pairs: 360x360, 720x720, 1440x720,
// 720x360, 360x720.
bool ParseResolution(const std::string &text, int *x, int *y, std::string *error);

// Millimetres to dots at `dpi`, rounded.
int MmToDots(double mm, int dpi);

// Whether `marginMm` on every side leaves a printable area on `paper`;
// false with "--margin 60 leaves no printable area on A6 (105 x 148 mm)".
bool CheckMargin(const PaperSize &paper, double marginMm, std::string *error);

// Whether the image `what`, fitted and scaled as FitOnPage places it,
// keeps at least one dot each way; false with a message giving the size
// it would print at.
bool CheckScale(int imageWidth, int imageHeight, const PaperSize &paper, int resolutionX, int resolutionY,
                double marginMm, double scalePercent, const std::string &what, std::string *error);

// The image fitted into the printable area (the page less `marginMm` on
// every side), kept in proportion on paper, scaled to `scalePercent` of the
// fitted size and centered.
Placement FitOnPage(int imageWidth, int imageHeight, const PaperSize &paper, int resolutionX,
                    int resolutionY, double marginMm, double scalePercent);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PAPER_H_
