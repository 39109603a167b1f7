// jobs.cc: the print jobs a selection table serves.
#include "tools/resgen/jobs.h"

namespace kohalf_resources {
namespace {

// Turns rows of a selection table into the job fields that reach them, and derives the table mode
// back from a job. JobsOfSelection picks the rows and JobOfRow fills in the fields; TableModeOf is
// the reverse step for the mode, so the two mappings between request 2 and mode 4 must stay in
// agreement.
constexpr int kEnhancedMode = 4;
constexpr int kScreenMethod = 3;

JobKeys JobOfRow(const SelectionRow &row, int32_t method) {
  JobKeys job;
  job.method = method;
  const bool gray = row.codeName == "GRAY";
  job.colorInput = gray ? 0 : 1;
  job.inputFormat = gray ? 0 : 3;
  job.resolutionX = row.resolutionX;
  job.resolutionY = row.resolutionY;
  job.selectCode = row.code;
  job.selectNumber = row.number;
  job.modeRequest = row.modeIndex == kEnhancedMode ? 2 : 0;
  job.colorTableId = row.id;
  job.halftoneId = row.halftoneId;
  job.name = (method == 0 ? std::string("TWOLEVEL") : row.methodName) + " " + row.codeName + " " +
             std::to_string(row.resolutionX) + "x" + std::to_string(row.resolutionY) + " " +
             row.modeName;
  return job;
}

}  // namespace

int32_t TableModeOf(const JobKeys &job) {
  const int32_t request = job.method == 0 ? 2 : job.modeRequest;
  // Overrides are applied after the request and so win over it: request 2 with override 4 ends in
  // mode 0.
  int32_t mode = static_cast<int16_t>(request);
  if (request == 2) mode = 4;
  if (job.modeOverride == 1) mode = 4;
  if (job.modeOverride == 4) mode = 0;
  return mode;
}

std::vector<JobKeys> JobsOfSelection(const SelectionTable &table) {
  std::vector<JobKeys> jobs;
  for (const SelectionRow &row : table.rows) {
    if (row.modeIndex != 0 && row.modeIndex != kEnhancedMode) continue;
    jobs.push_back(JobOfRow(row, row.methodIndex));
  }
  // A second pass puts the two-level jobs after all the others. Their rows already gave a method 3
  // job in the first pass.
  for (const SelectionRow &row : table.rows) {
    if (row.methodIndex == kScreenMethod && row.modeIndex == kEnhancedMode) {
      jobs.push_back(JobOfRow(row, 0));
    }
  }
  return jobs;
}

}  // namespace kohalf_resources
