// print_job.h: the whole print job as a driver runs it, for one page: a
// color-management object fed its resources, a halftoning object made from
// its table and fed its own, then every row of the page through the band
// call in one or more segments, then the deletes.
#ifndef KOHALF_TOOLS_KOHALF_PRINT_JOB_H_
#define KOHALF_TOOLS_KOHALF_PRINT_JOB_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  int pagesAtOnce = 1;      // pages printed at the same time, which share the CPUs
};

// Called after each finished row with the count of rows finished.
using RowProgress = std::function<void(int rows)>;

// The CPUs this process may run on: those of its affinity mask (taskset,
// a container's share) when known, else the machine's.
int UsableCpus();

// The planes a job of these settings writes: 1 for a single-plane job
// (black only), 4 (cyan, magenta, yellow, black) for a color one.
int PlaneCountOf(const PrintSettings &settings);

// Rows of dot planes as they leave the band calls: rows y .. y + rows - 1
// of each plane, plane k's first row at planes[k] and the next ones
// rowBytes apart (packed, most significant bit first, a set bit a dot).
struct PlaneBand {
  int y = 0, rows = 0;
  int count = 0;  // planes
  int width = 0, height = 0, rowBytes = 0;  // of the page
  const uint8_t *planes[4] = {};
};

// Takes a page's bands in order, top to bottom, each on a thread of its
// own; false with *error stops the page.
using BandConsumer = std::function<bool(const PlaneBand &band, std::string *error)>;

// Time spent in each step of the jobs, in nanoseconds summed over threads
// and pages; any thread may add to it.
struct JobTimings {
  std::atomic<int64_t> decode{0}, prepare{0}, resample{0}, color{0}, halftone{0}, bandCalls{0}, encode{0}, proof{0};
  static int64_t Now();
};

// Prints `image` placed as `placement` says. The image is gray, RGB or four
// ink amounts a pixel (C, M, Y, K, 0 no ink): a color job takes the inks
// into its band call as they are (inputFormat 4, as --ink-input does after
// the color table); the two-level engine, which reads only colors, and a
// single-plane job take the RGB the inks would print on their own.
// The page's source rows are made on one thread, halftoned on the calling
// one and handed band by band to every consumer, each on a thread of its
// own, while the next bands are halftoned; a few bands of the page's width
// are held at any time. Every consumer sees every band unless the page
// fails. False with a message naming the step, the resource or the status
// (or the first consumer's message).
bool PrintPage(const Image &image, const Placement &placement, const PrintSettings &settings,
               const ResourceLookup &resources, const std::vector<BandConsumer> &consumers,
               std::string *error, const RowProgress &progress = nullptr, JobTimings *timings = nullptr);

// What PrintPage holds for a page besides its image: the bands, the
// source rows and the resampler's rows.
uint64_t PageStreamBytes(const Placement &placement, int planeCount);

// PrintPage into whole planes in memory: on success fills *planes
// (PlaneCountOf(settings) planes of the page).
bool RunPrintJob(const Image &image, const Placement &placement, const PrintSettings &settings,
                 const ResourceLookup &resources, DotPlanes *planes, std::string *error,
                 const RowProgress &progress = nullptr);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PRINT_JOB_H_
