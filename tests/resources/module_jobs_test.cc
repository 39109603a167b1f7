// module_jobs_test.cc: every job of the default set through the module
// itself: the color object asks for exactly the resources the job table
// says and accepts them, with and without calibration; each halftoning
// engine accepts its resources and prints a gray ramp with no dot on white
// and a print that darkens as the gray does.
#include <gtest/gtest.h>

#include <cstring>

#include "kohalf32.h"
#include "tests/resources/builtin_pack.h"
#include "tests/testing/halftone_params.h"
#include "tools/color/printer_model.h"
#include "tools/resgen/default_pack.h"
#include "tools/resgen/jobs.h"

namespace kohalf_resources {
namespace {

std::vector<JobKeys> Jobs() {
  SelectionTable table;
  std::string error;
  EXPECT_TRUE(ParseSelectionTable(Builtin().Find(0)->bytes, &table, &error)) << error;
  return JobsOfSelection(table);
}

// Feeds every resource asked for; returns the identifiers in order.
template <typename Set>
std::vector<int32_t> Feed(int32_t id, Set set) {
  std::vector<int32_t> asked;
  while (id != -1 && asked.size() < 16) {
    asked.push_back(id);
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    if (!Builtin().Lookup(id, &data, &size)) {
      ADD_FAILURE() << "resource " << id << " is not in the pack";
      break;
    }
    const StatusCode status = set(data, size, &id);
    if (status != KOHALF_OK) {
      ADD_FAILURE() << "resource " << id << ": status " << status;
      break;
    }
  }
  return asked;
}

struct Job {
  DeviceRecord device{};
  HalftoneParams params{};
  OptionList *options = nullptr;
};

Job RecordsOf(const JobKeys &k, int width) {
  Job j;
  j.device.selectCode = k.selectCode;
  j.device.selectNumber = k.selectNumber;
  j.device.modeRequest = k.modeRequest;
  j.device.modeOverride = k.modeOverride;
  j.params = kohalf_testing::MakeParams({.method = k.method,
                                         .variant = k.variant,
                                         .inputFormat = k.inputFormat,
                                         .colorInput = k.colorInput,
                                         .resolutionX = k.resolutionX,
                                         .resolutionY = k.resolutionY,
                                         .maxPixels = width});
  return j;
}

// The calibration option: selector 0 (cyan, magenta, yellow, black), one
// channel measured strong, one weak.
struct Calibration {
  uint8_t data[10] = {'C', 'W', ':', 0, 60, 40, 50, 50, 0xFE, 0xFF};
  struct {
    int32_t count = 1;
    OptionEntry entry{512, nullptr};
  } list;
  Calibration() { list.entry.value = data; }
  OptionList *options() { return reinterpret_cast<OptionList *>(&list); }
};

TEST(ModuleJobs, ColorObjectAsksForTheJobsResourcesAndAcceptsThem) {
  for (const JobKeys &k : Jobs()) {
    for (bool calibrate : {false, true}) {
      Job j = RecordsOf(k, 64);
      Calibration calibration;
      void *cm = nullptr;
      int32_t id = -1;
      ASSERT_EQ(CmNewThk(&j.device, nullptr, nullptr, calibrate ? calibration.options() : nullptr,
                         &j.params, nullptr, nullptr, &id, &cm), KOHALF_OK) << k.name;
      const std::vector<int32_t> asked = Feed(id, [cm](const uint8_t *d, uint32_t n, int32_t *next) {
        return CmSetResourceSizedThk(cm, d, n, next);
      });
      std::vector<int32_t> expected = {0, k.colorTableId};
      if (calibrate) expected.insert(expected.end(), {980, 990, 900, 950});
      EXPECT_EQ(asked, expected) << k.name;
      const LutBlock *lut = CmGetLutThk(cm);
      EXPECT_EQ(lut->lutResourceId, k.colorTableId) << k.name;
      EXPECT_EQ(lut->firstHalftoneResourceId, k.halftoneId) << k.name;
      EXPECT_EQ(lut->channelCount, 4) << k.name;
      CmDeleteThk(cm);
    }
  }
}

// A gray ramp of 17 steps (white first), kSteps patches of kPatch columns,
// printed kRows rows high; the dots of every plane counted per patch.
constexpr int kSteps = 17, kPatch = 32, kRows = 64, kWidth = kSteps * kPatch;

int Level(int x) { return 255 - std::min(255, x / kPatch * 16); }

TEST(ModuleJobs, EveryEngineAcceptsItsResourcesAndPrintsADarkeningGrayRamp) {
  for (const JobKeys &k : Jobs()) {
    Job j = RecordsOf(k, kWidth);
    void *cm = nullptr, *halftoner = nullptr;
    int32_t id = -1;
    ASSERT_EQ(CmNewThk(&j.device, nullptr, nullptr, nullptr, &j.params, nullptr, nullptr, &id, &cm), 0);
    Feed(id, [cm](const uint8_t *d, uint32_t n, int32_t *next) { return CmSetResourceSizedThk(cm, d, n, next); });
    ASSERT_EQ(HalftoneNewThk(&j.params, nullptr, CmGetLutThk(cm), nullptr, &id, &halftoner), KOHALF_OK)
        << k.name;
    Feed(id, [halftoner](const uint8_t *d, uint32_t n, int32_t *next) {
      return HalftoneSetResourceSizedThk(halftoner, d, n, next);
    });
    const int planes = k.colorInput ? 4 : 1, rowBytes = (kWidth + 7) / 8;
    std::vector<uint8_t> source(kWidth * (k.colorInput ? 4 : 1)), dots(planes * rowBytes);
    for (int x = 0; x < kWidth; ++x) {
      if (k.colorInput) std::memset(&source[4 * x + 1], Level(x), 3);
      else source[x] = static_cast<uint8_t>(Level(x));
    }
    std::vector<std::vector<int>> count(planes, std::vector<int>(kSteps, 0));
    std::vector<std::vector<double>> area(kSteps, std::vector<double>(kohalf_color::kOverprints, 0));
    for (int row = 0; row < kRows; ++row) {
      ASSERT_EQ(HalftoneThk(halftoner, source.data(), dots.data(), rowBytes, 0, kWidth, 0, 0, row, 0, nullptr), 0)
          << k.name;
      for (int x = 0; x < kWidth; ++x) {
        int combo = 0;
        for (int p = 0; p < planes; ++p) {
          const int dot = dots[p * rowBytes + x / 8] >> (7 - x % 8) & 1;
          count[p][x / kPatch] += dot;
          combo |= dot << (planes == 1 ? 3 : p);
        }
        area[x / kPatch][combo] += 1.0 / (kPatch * kRows);
      }
    }
    for (int p = 0; p < planes; ++p) EXPECT_EQ(count[p][0], 0) << k.name << " plane " << p << ": dots on white";
    // Black generation takes colors away where black comes in, so a single
    // ink may fall along the ramp; the print must not lighten (a quarter of
    // a unit of L* for the error diffusion's wander; two levels per ink
    // change only at half way).
    kohalf_color::PrinterModel model;
    std::string error;
    ASSERT_TRUE(kohalf_color::ParsePrinterModel(kohalf_color::DefaultPrinterModelText(), &model, &error)) << error;
    const kohalf_color::PrintResponse response = kohalf_color::MakeResponse(model, 2.1);
    auto lightness = [&](int s) {
      const kohalf_color::Xyz xyz = kohalf_color::ColorOfAreas(response, area[s].data());
      return kohalf_color::XyzToLab(kohalf_color::MediaRelative(response.paper, xyz)).l;
    };
    for (int s = 1; s < kSteps; ++s) EXPECT_LE(lightness(s), lightness(s - 1) + 0.25) << k.name << " step " << s;
    EXPECT_LT(lightness(kSteps - 1), 25) << k.name << ": black is not black";
    EXPECT_GT(count[planes - 1][kSteps - 1], kPatch * kRows * 9 / 10) << k.name << ": black is not black";
    HalftoneDeleteThk(halftoner);
    CmDeleteThk(cm);
  }
}

}  // namespace
}  // namespace kohalf_resources
