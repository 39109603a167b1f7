// test_chart.h: the built-in test chart, drawn in code so the tools run with
// no files: gray and color ramps, a hue sweep, skin-like and saturated
// patches, and fine lines and edges, so that every adjustment shows.
#ifndef KOHALF_TOOLS_KOHALF_TEST_CHART_H_
#define KOHALF_TOOLS_KOHALF_TEST_CHART_H_

#include "tools/kohalf/image.h"

namespace kohalf_tools {

inline constexpr int kChartWidth = 768;
inline constexpr int kChartHeight = 512;

// The chart at its natural size (RGB).
Image DrawTestChart();

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_TEST_CHART_H_
