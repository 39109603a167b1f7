// job_sequences.h: whole jobs through the module's public entry points (a
// color-management object, then a halftoning object of either engine fed
// from the color object's table, band calls over a few rows; or a preview
// translator), with the resources built by code, for the allocation sweep
// and the determinism checks.
#ifndef KOHALF_TESTS_RELIABILITY_JOB_SEQUENCES_H_
#define KOHALF_TESTS_RELIABILITY_JOB_SEQUENCES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kohalf32.h"

namespace kohalf_reliability {

using Bytes = std::vector<uint8_t>;

enum class Engine { kColorOnly, kHybrid, kMatrix, kPreview };

struct Job {
  std::string name;
  Engine engine = Engine::kColorOnly;
  HalftoneParams params{};
  bool calibrate = false;
  int32_t kernelType = 2;  // threshold-matrix jobs: the screen line's kernel
  int32_t sharpenMode = 0; // preview jobs
  int32_t rows = 6;
};

// Every family of job the module serves: color objects with and without
// calibration, a hybrid object of each kernel family, a threshold-matrix
// object of each kernel type, and the preview translator with each
// sharpening mode.
std::vector<Job> AllJobs();

// What a call of the job returned and where; `stage` names the call that
// failed ("" when every call returned 0).
struct JobOutcome {
  StatusCode status = 0;
  std::string stage;
  // Everything the job produced: translated inks, then every band's planes
  // (or the preview's pixels), in call order.
  Bytes output;
  // The calls that allocate and may fail; band and translation calls never
  // allocate and are expected to return 0 throughout.
  bool documented = true;  // the failing status is one the stage documents
};

// Runs the job through the public entry points and releases every object
// it made, whatever happened.
JobOutcome RunJob(const Job &job);

// FNV-1a of the bytes, for golden values.
uint64_t Fingerprint(const Bytes &bytes);

}  // namespace kohalf_reliability

#endif  // KOHALF_TESTS_RELIABILITY_JOB_SEQUENCES_H_
