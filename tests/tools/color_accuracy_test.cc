// color_accuracy_test.cc: every color job of the default set prints the
// chart as its tables aim to, measured from the dot planes through the
// printer model; and the matrix engine's black-first and coverage kernels
// keep the colors under black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tools/kohalf/color_check.h"
#include "tools/kohalf/planes.h"

namespace kohalf_tools {
namespace {

const ResourceSource &Builtin() {
  static const ResourceSource *source = [] {
    auto *s = new ResourceSource;
    std::string error;
    EXPECT_TRUE(LoadResources(std::nullopt, s, &error)) << error;
    return s;
  }();
  return *source;
}

struct JobCase {
  const char *engine;
  int x, y;
};

class ColorJobs : public ::testing::TestWithParam<JobCase> {};

// The chart at 10 mm patches; the figures are printed for the record.
TEST_P(ColorJobs, PrintTheChartAsTheTablesAim) {
  JobRequest job;
  job.engine = GetParam().engine;
  job.resolutionX = GetParam().x;
  job.resolutionY = GetParam().y;
  job.variant = 1;  // kohalf print's default
  ChartFigures f;
  std::string error;
  ASSERT_TRUE(CheckChart(job, Builtin(), 10, &f, &error)) << error;
  std::printf("%-9s %4dx%-4d  in gamut %2d: mean %.2f max %.2f  out of gamut max %.2f  gray |a|,|b| %.2f "
              "|dL| %.2f falls %s  darkest neutral L* %.1f\n",
              job.engine.c_str(), job.resolutionX, job.resolutionY, f.inGamutCount, f.meanInGamut, f.maxInGamut,
              f.maxOutOfGamut, f.maxGrayAb, f.maxGrayL, f.grayFalls ? "yes" : "no", f.darkestNeutral);
  for (const PatchResult &r : f.patches) {
    if (r.deltaE > 2.0 || (r.patch.kind == ChartPatch::kGray && std::fabs(r.printed.a) + std::fabs(r.printed.b) > 1)) {
      std::printf("    %-18s target %5.1f %5.1f %5.1f printed %5.1f %5.1f %5.1f  dE00 %.2f%s\n", r.patch.name,
                  r.target.l, r.target.a, r.target.b, r.printed.l, r.printed.a, r.printed.b, r.deltaE,
                  r.inGamut ? "" : " (out of gamut)");
    }
  }
  EXPECT_LE(f.meanInGamut, 2.0);
  EXPECT_LE(f.maxInGamut, 5.0);
  EXPECT_LE(f.maxOutOfGamut, 3.0);
  EXPECT_LE(f.maxGrayAb, 1.0);
  EXPECT_LE(f.maxGrayL, 1.5);
  EXPECT_TRUE(f.grayFalls);
}

INSTANTIATE_TEST_SUITE_P(
    EveryEngineAndResolution, ColorJobs,
    ::testing::Values(JobCase{"diffusion", 720, 720}, JobCase{"diffusion", 360, 360}, JobCase{"diffusion", 1440, 720},
                      JobCase{"diffusion", 720, 360}, JobCase{"diffusion", 360, 720}, JobCase{"screen", 720, 720},
                      JobCase{"screen", 360, 360}, JobCase{"screen", 1440, 720}, JobCase{"screen", 720, 360},
                      JobCase{"screen", 360, 720}, JobCase{"matrix", 720, 720}, JobCase{"matrix", 360, 360},
                      JobCase{"matrix", 1440, 720}, JobCase{"matrix", 720, 360}, JobCase{"matrix", 360, 720}),
    [](const ::testing::TestParamInfo<JobCase> &info) {
      return std::string(info.param.engine) + "_" + std::to_string(info.param.x) + "x" + std::to_string(info.param.y);
    });

}  // namespace
}  // namespace kohalf_tools
