// jobs.h: the print jobs a selection table serves, as the record fields a
// caller sets to reach each row. This is the job table of the default set
// in code, for the print tool and its tests.
#ifndef KOHALF_TOOLS_RESGEN_JOBS_H_
#define KOHALF_TOOLS_RESGEN_JOBS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/resgen/resource_checks.h"

namespace kohalf_resources {

// The DeviceRecord and HalftoneParams fields of one job.
struct JobKeys {
  int32_t method = 0;       // HalftoneParams.method
  int32_t variant = 0;
  int32_t inputFormat = 3;  // 3: 4-byte pixels, bytes 1..3 red, green, blue; 0: one level byte
  int32_t colorInput = 1;   // 1: four ink planes; 0: one plane
  int32_t resolutionX = 0, resolutionY = 0;
  int32_t selectCode = 0, selectNumber = 0;
  int32_t modeRequest = 0, modeOverride = 0;
  int32_t colorTableId = 0;  // what the matched row names
  int32_t halftoneId = 0;
  std::string name;          // "SCREEN COLOR 720x720 NORMAL"
};

// One job per row whose table mode a job can reach (0 with modeRequest 0,
// 4 with modeRequest 2), plus the two-level job (method 0, which the color
// object looks up as method 3 in table mode 4) for every row of method 3
// in table mode 4. Rows whose code is named GRAY give one-plane jobs
// (colorInput 0, inputFormat 0); all others four-plane color jobs.
std::vector<JobKeys> JobsOfSelection(const SelectionTable &table);

// The table mode the color object derives from a job (method 0 counts as
// method 3 with modeRequest 2).
int32_t TableModeOf(const JobKeys &job);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_JOBS_H_
