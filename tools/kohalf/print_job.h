// print_job.h: the whole print job as a driver runs it, for one page: a
// color-management object fed its resources, a halftoning object made from
// its table and fed its own, then every row of the page through the band
// call in one or more segments, then the deletes.
#ifndef KOHALF_TOOLS_KOHALF_PRINT_JOB_H_
#define KOHALF_TOOLS_KOHALF_PRINT_JOB_H_

#include <cstdint>
#include <functional>
#include <string>

#include "kohalf32.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/planes.h"

namespace kohalf_tools {

// Finds a resource by identifier: its bytes and size, or false.
using ResourceLookup = std::function<bool(int32_t id, const uint8_t **data, uint32_t *size)>;

// Where the image lies on the page, in dots.
struct Placement {
  int pageWidth = 0, pageHeight = 0;  // the page in dots
  int x = 0, y = 0;                   // top-left corner of the image on the page
  int width = 0, height = 0;          // the image's size on the page (resampled to it)
};

struct PrintSettings {
  DeviceRecord device{};    // adjustments and selection keys; options below
  HalftoneParams params{};  // engine, method, layout, resolution; maxPixels is set per page
  const OptionList *options = nullptr;
  int segments = 1;         // band calls per row (the row is cut into this many pieces)
};

// Called after each finished row with the count of rows finished.
using RowProgress = std::function<void(int rows)>;

// Prints `image` placed as `placement` says. The image is gray, RGB or four
// ink amounts a pixel (C, M, Y, K, 0 no ink): a color job takes the inks
// into its band call as they are (inputFormat 4, as --ink-input does after
// the color table); the two-level engine, which reads only colors, and a
// single-plane job take the RGB the inks would print on their own. On success fills
// *planes (4 planes for color jobs, 1 for single-plane ones); on failure
// returns false with a message naming the step, the resource or the status.
bool RunPrintJob(const Image &image, const Placement &placement, const PrintSettings &settings,
                 const ResourceLookup &resources, DotPlanes *planes, std::string *error,
                 const RowProgress &progress = nullptr);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PRINT_JOB_H_
