// color_accuracy_test.cc: every color job of the default set prints the
// chart as its tables aim to, measured from the dot planes through the
// printer model; and the matrix engine's black-first and coverage kernels
// keep the colors under black.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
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

// Every engine that prints photographs, at every resolution, as kohalf
// print runs it (black only when `gray`).
std::vector<JobRequest> EngineJobs(bool gray) {
  std::vector<JobRequest> jobs;
  for (const char *engine : {"diffusion", "screen", "matrix"}) {
    for (const auto &[x, y] : {std::pair{720, 720}, std::pair{360, 360}, std::pair{1440, 720}, std::pair{720, 360},
                               std::pair{360, 720}}) {
      JobRequest job;
      job.engine = engine;
      job.variant = 1;
      job.gray = gray;
      job.resolutionX = x;
      job.resolutionY = y;
      jobs.push_back(job);
    }
  }
  return jobs;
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

// Black-only jobs: a 17-step ramp prints the source's lightness scaled from
// paper to full black, falling at every step.
TEST(BlackOnlyJobs, PrintTheRampsLightness) {
  for (const JobRequest &job : EngineJobs(true)) {
    const char *engine = job.engine.c_str();
    const std::pair<int, int> res{job.resolutionX, job.resolutionY};
    std::string error;
    constexpr int kSide = 128, kSteps = 17;
    Image ramp = Image::Make(kSide * kSteps, kSide, 3);
    auto level = [](int i) { return 255 - (255 * i + 8) / 16; };
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide * kSteps; ++x) std::fill_n(ramp.Row(y) + 3 * x, 3, static_cast<uint8_t>(level(x / kSide)));
    }
    DotPlanes planes;
    ASSERT_TRUE(PrintAsItStands(job, Builtin(), ramp, &planes, &error)) << error;
    ProofStyle style;
    ASSERT_TRUE(DefaultProofStyle(res.first, res.second, false, &style, &error)) << error;
    double solid[kohalf_color::kOverprints] = {};
    solid[8] = 1;
    const double darkest = kohalf_color::XyzToLab(
        kohalf_color::MediaRelative(style.response.paper, kohalf_color::ColorOfAreas(style.response, solid))).l;
    double previous = 101, worst = 0;
    for (int i = 0; i < kSteps; ++i) {
      double area[kohalf_color::kOverprints];
      OverprintAreas(planes, i * kSide + 32, 32, i * kSide + 96, 96, area);
      const double l = kohalf_color::XyzToLab(
          kohalf_color::MediaRelative(style.response.paper, kohalf_color::ColorOfAreas(style.response, area))).l;
      const double source = kohalf_color::XyzToLab(kohalf_color::SrgbToXyzD50(level(i), level(i), level(i))).l;
      worst = std::max(worst, std::fabs(l - (darkest + (100 - darkest) * source / 100)));
      EXPECT_LT(l, previous) << engine << " " << res.first << "x" << res.second << " step " << i;
      previous = l;
    }
    std::printf("black only %-9s %4dx%-4d largest |dL*| %.2f\n", engine, res.first, res.second, worst);
    EXPECT_LE(worst, 1.5) << engine << " " << res.first << "x" << res.second;
  }
}

// Brown and red through the matrix engine's kernels that print black first
// or limit coverage: the colors stay where the source has them (brown used
// to print as black alone, like a gray of its lightness).
TEST(MatrixKernels, KeepTheColorsUnderBlack) {
  struct Patch {
    const char *name;
    uint8_t rgb[3];
    double least[3];  // the least coverage of cyan, magenta and yellow
  };
  const Patch patches[] = {{"brown", {0x80, 0x40, 0x20}, {0, 0.2, 0.25}},
                           {"red", {255, 0, 0}, {0, 0.5, 0.5}},
                           {"dark teal", {20, 90, 90}, {0.3, 0, 0.1}}};
  for (const auto &res : {std::pair{720, 720}, std::pair{360, 360}, std::pair{720, 360}}) {
    for (const Patch &p : patches) {
      JobRequest job;
      job.engine = "matrix";
      job.resolutionX = res.first;
      job.resolutionY = res.second;
      PrintSettings settings;
      std::string error;
      ASSERT_TRUE(MakeJobSettings(job, &settings, &error)) << error;
      Image image = Image::Make(128, 128, 3);
      for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) std::copy(p.rgb, p.rgb + 3, image.Row(y) + 3 * x);
      }
      Placement placement;
      placement.pageWidth = placement.width = 128;
      placement.pageHeight = placement.height = 128;
      DotPlanes planes;
      ASSERT_TRUE(RunPrintJob(image, placement, settings, Builtin().lookup, &planes, &error)) << error;
      const double cells = 128.0 * 128;
      const double c = planes.CountDots(0) / cells, m = planes.CountDots(1) / cells, yl = planes.CountDots(2) / cells;
      const std::string what = std::string(p.name) + " at " + std::to_string(res.first) + "x" + std::to_string(res.second);
      EXPECT_GE(c, p.least[0]) << what;
      EXPECT_GE(m, p.least[1]) << what;
      EXPECT_GE(yl, p.least[2]) << what;
      // And the print is the color asked for: its chroma is the source's.
      ProofStyle style;
      ASSERT_TRUE(DefaultProofStyle(res.first, res.second, false, &style, &error)) << error;
      double area[kohalf_color::kOverprints];
      OverprintAreas(planes, 0, 0, 128, 128, area);
      const kohalf_color::Lab printed = kohalf_color::XyzToLab(
          kohalf_color::MediaRelative(style.response.paper, kohalf_color::ColorOfAreas(style.response, area)));
      const kohalf_color::Lab source = kohalf_color::XyzToLab(kohalf_color::SrgbToXyzD50(p.rgb[0], p.rgb[1], p.rgb[2]));
      EXPECT_GT(kohalf_color::Chroma(printed), 0.8 * std::min(kohalf_color::Chroma(source), 60.0)) << what;
    }
  }
}

// A picture of smooth, saturated colors through every job: the print keeps
// the chroma the gamut mapping aims at.
TEST(ColorPictures, KeepTheirChromaThroughEveryJob) {
  Image picture = Image::Make(72, 48, 3);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 72; ++x) {
      // Hue along x, from dark to light along y, saturated in the middle.
      const double h = x / 72.0 * 6, v = 0.25 + 0.75 * y / 47.0, sat = 0.4 + 0.6 * (1 - std::fabs(y - 24) / 24.0);
      const int sector = static_cast<int>(h) % 6;
      const double f = h - std::floor(h);
      const double rgb6[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
      for (int c = 0; c < 3; ++c) {
        const double linear = v * (1 - sat + sat * rgb6[sector][c]);
        picture.Row(y)[3 * x + c] = static_cast<uint8_t>(std::lround(255 * kohalf_color::LinearToSrgb(linear)));
      }
    }
  }
  for (const JobRequest &job : EngineJobs(false)) {
    const char *engine = job.engine.c_str();
    const std::pair<int, int> res{job.resolutionX, job.resolutionY};
    double ratio = 0;
    std::string error;
    ASSERT_TRUE(CheckPictureChroma(job, Builtin(), picture, 36, &ratio, &error)) << error;
    std::printf("%-9s %4dx%-4d chroma ratio %.3f\n", engine, res.first, res.second, ratio);
    EXPECT_GE(ratio, 0.9) << engine << " " << res.first << "x" << res.second;
  }
}

}  // namespace
}  // namespace kohalf_tools
