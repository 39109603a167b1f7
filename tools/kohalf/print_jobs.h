// print_jobs.h: the jobs `kohalf print` offers, as the records the driver
// would pass (engine, method and layout in HalftoneParams; the selection
// keys in DeviceRecord), and the resources they are fed from.
#ifndef KOHALF_TOOLS_KOHALF_PRINT_JOBS_H_
#define KOHALF_TOOLS_KOHALF_PRINT_JOBS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/kohalf/print_job.h"
#include "tools/resgen/pack.h"

namespace kohalf_tools {

struct JobRequest {
  std::string engine = "diffusion";  // diffusion, screen, two-level, matrix
  int32_t variant = 0;
  bool gray = false;       // one plane from the luminance
  bool inkInput = false;   // ink amounts from the color table into the band call
  bool enhanced = false;   // the enhanced tables (saturation boost and component corrections)
  int resolutionX = 720, resolutionY = 720;
};

// The records of a job; false with a message for an unknown engine.
bool MakeJobSettings(const JobRequest &request, PrintSettings *settings, std::string *error);

// Every job the default selection table serves, for tests and listings.
std::vector<JobRequest> AllJobs();

// The calibration option block for measured values (one per ink).
std::vector<uint8_t> CalibrationOption(const std::vector<uint8_t> &measured);

// Resources from a pack: the built-in one or a file, which must pass every
// check of `kohalf resources check` (the message names the first problem).
// `lookup` refers to `pack`, so a source stays where LoadResources filled it.
struct ResourceSource {
  kohalf_resources::Pack pack;
  ResourceLookup lookup;
};
bool LoadResources(const std::optional<std::string> &path, ResourceSource *source,
                   std::string *error);

// Prints `image` as it stands (one image pixel per dot, no resampling)
// through the job, with the options `kohalf print` passes by default (a
// gamma of 150): the planes `kohalf print --raw` writes for it.
bool PrintAsItStands(const JobRequest &job, const ResourceSource &resources, const Image &image,
                     DotPlanes *planes, std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PRINT_JOBS_H_
