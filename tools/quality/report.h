// report.h: the figures of a run as a readable table and as JSON.
#ifndef KOHALF_TOOLS_QUALITY_REPORT_H_
#define KOHALF_TOOLS_QUALITY_REPORT_H_

#include <string>
#include <vector>

#include "tools/quality/figures.h"

namespace kohalf_quality {

// What was measured: shown in the table's heading and kept in the JSON.
struct RunInfo {
  std::string source;  // "diffusion 720x720 normal", "planes in DIR"
  Resolution dpi;
  MeasureOptions options;
};

// One section per target: ramps on a line each, patches as rows (coverage
// and G in percent, '-' where a figure does not apply), tone rows, and for
// four-ink patches the stacking ratios.
std::string FormatTable(const RunInfo &info, const std::vector<TargetFigures> &targets);

// The same figures as fractions (coverage, G) in a JSON object; a figure
// that does not apply is null.
std::string FormatJson(const RunInfo &info, const std::vector<TargetFigures> &targets);

}  // namespace kohalf_quality

#endif  // KOHALF_TOOLS_QUALITY_REPORT_H_
