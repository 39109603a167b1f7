// calibration_test.cc: the calibration option, the chain's resources and the
// curves applied to the table.
#include "kohalf32/color/calibration.h"

#include <cstring>
#include <memory>
#include <vector>

#include "color/color_resources.h"
#include "gtest/gtest.h"
#include "kohalf32/color/cm_object_state.h"

namespace kohalf {
namespace {

using kohalf_testing::Bytes;
using kohalf_testing::CalibrationOptionData;
using kohalf_testing::CmRun;
using kohalf_testing::ColorTableRecipe;
using kohalf_testing::MakeColorTable;

// One selection row whose leading 777 becomes the next resource asked for; the job accepts it
// because its words and numbers match, while the same row with Photo in place of Normal is refused
// further down.
const std::string kCurveSelection =
    kohalf_testing::SelectionText({"777 0 Screen A 720 720 Normal 1"});

TEST(Calibration, CurveIndex) {
  // The index is half of (measured - reference + 20), held to 0..20. For 60 against 40 that is 40
  // / 2 = 20, and for 49 against 50 it is 19 / 2 = 9. 70 against 30 would give 30 and is cut to
  // 20; 30 against 70 would give -10 and is raised to 0.
  const struct { int32_t measured, reference, k; } cases[] = {
      {60, 40, 20}, {40, 60, 0}, {49, 50, 9}, {51, 50, 10}, {50, 50, 10}, {48, 50, 9},
      {47, 50, 8}, {70, 30, 20}, {30, 70, 0}, {29, 50, 0}};  // (29-50+20)/2 truncates to 0
  for (const auto &c : cases) {
    EXPECT_EQ(CalibrationCurveIndex(c.measured, c.reference), c.k) << c.measured << " " << c.reference;
  }
}

// A job with the calibration option and a table of `channels` channels,
// driven up to the request for resource 980.
struct CalibratedJob {
  // The option list is given the address of these bytes. Declared before run, they are destroyed
  // after it, so that address stays valid for the whole life of the object.
  std::vector<uint8_t> option;
  kohalf_testing::Options options;
  std::unique_ptr<CmRun> run;
  // The table as it stood before any curve, the baseline that Shifts subtracts.
  std::vector<uint8_t> uncalibrated;

  // Checks here use EXPECT because gtest's ASSERT macros return from the function and cannot be
  // used in a constructor. A test that depends on the chain having started checks run->next
  // itself.
  explicit CalibratedJob(std::vector<uint8_t> optionData, int channels = 4) {
    option = std::move(optionData);
    options.Add(512, option.data());
    DeviceRecord d = kohalf_testing::JobDevice();
    d.options = options.list();
    run = std::make_unique<CmRun>(d, kohalf_testing::JobParams());
    EXPECT_EQ(run->Feed(kohalf_testing::JobSelection()), 0);
    ColorTableRecipe recipe;
    recipe.channels = channels;
    EXPECT_EQ(run->Feed(MakeColorTable(recipe)), 0);
    // Must be taken after the color table is in and before the curves are fed, since the curves
    // rewrite the table in place.
    uncalibrated = run->Table();
  }
  // Feeds 980, 990, 900 and the curves; returns the last status.
  StatusCode Finish(const std::vector<uint8_t> &map, const std::vector<uint8_t> &reference) {
    const std::vector<std::vector<uint8_t>> resources = {map, reference, Bytes(kCurveSelection),
                                                         kohalf_testing::ShiftCurves()};
    // Entry k is the id requested once resource k has been accepted. The 777 comes from the
    // selection row just fed, and -1 says that nothing more is wanted.
    const int32_t ids[] = {990, 900, 777, -1};
    for (int k = 0; k < 4; ++k) {
      const StatusCode status = run->Feed(resources[k]);
      // A refusal returns before next is compared, so the caller sees the status itself.
      if (status != 0) return status;
      EXPECT_EQ(run->next, ids[k]);
    }
    return 0;
  }
  // The curve each output channel went through, from the shift curves.
  std::vector<int> Shifts() {
    const std::vector<uint8_t> t = run->Table();
    std::vector<int> shifts;
    const int channels = run->lut().channelCount;
    // The mask undoes byte wraparound: 250 shifted by 20 is stored as 14, and (14 - 250) & 0xFF is
    // 20 again. With the shift curves, this difference is the curve's index.
    for (int l = 0; l < channels; ++l) shifts.push_back((t[l] - uncalibrated[l]) & 0xFF);
    for (size_t b = 0; b < t.size(); ++b) {
      // The shifts were read from the first entry alone; this confirms that every later entry of a
      // channel moved by the same amount.
      EXPECT_EQ(t[b], static_cast<uint8_t>(uncalibrated[b] + shifts[b % channels])) << b;
    }
    return shifts;
  }
};

TEST(Calibration, CurvesChosenPerChannel) {
  CalibratedJob job(CalibrationOptionData(1, {60, 40, 49, 51}));
  ASSERT_EQ(job.run->next, 980);
  // The map holds only its end mark, so each channel keeps its own curve: (60 - 40 + 20) / 2 = 20,
  // (40 - 60 + 20) / 2 = 0, then 19 / 2 = 9 and 21 / 2 = 10.
  ASSERT_EQ(job.Finish({0xFF}, {40, 60, 50, 50}), 0);
  EXPECT_EQ(job.Shifts(), (std::vector<int>{20, 0, 9, 10}));
  // The chain is dropped as soon as its curves have been applied, not at the delete.
  EXPECT_EQ(static_cast<CmObject *>(job.run->cm)->calibration, nullptr);
  // The curves' selection replaced the object's identifiers, not the table's.
  EXPECT_EQ(static_cast<CmObject *>(job.run->cm)->selectedId, 777);
  EXPECT_EQ(job.run->lut().lutResourceId, 1000);
  EXPECT_EQ(job.run->lut().firstHalftoneResourceId, 300);
}

TEST(Calibration, AllWithinTwoUseTheIdentityCurve) {
  // Taken one by one, the formula would give 10, 9, 11 and 9. Since no channel is more than 2 from
  // its reference, all of them get curve 10 instead.
  CalibratedJob job(CalibrationOptionData(1, {51, 49, 52, 48}));
  ASSERT_EQ(job.Finish({0xFF}, {50, 50, 50, 50}), 0);
  EXPECT_EQ(job.Shifts(), (std::vector<int>{10, 10, 10, 10}));
}

TEST(Calibration, ChannelMapRecords) {
  // A record is a selector, then one output number for each input channel in order, then 0xFE;
  // 0xFF ends the map. Only records whose selector equals the option's (1 here) count. In the
  // reversed case channel 0 goes to output 3, so its shift of 20 appears last. Channels that a
  // short record does not reach keep their own output.
  const struct { std::vector<uint8_t> map; std::vector<int> shifts; } cases[] = {
      {{0xFF}, {20, 0, 9, 10}},
      {{1, 3, 2, 1, 0, 0xFE, 0xFF}, {10, 9, 0, 20}},                         // reversed
      {{2, 3, 2, 1, 0, 0xFE, 0xFF}, {20, 0, 9, 10}},                         // other selector
      {{1, 3, 2, 1, 0, 0xFE, 1, 1, 0, 2, 3, 0xFE, 0xFF}, {0, 20, 9, 10}},    // later overrides
      {{0xFE, 1, 1, 0, 0xFE, 0xFF}, {0, 20, 9, 10}},                         // empty record; short one
  };
  for (const auto &c : cases) {
    CalibratedJob job(CalibrationOptionData(1, {60, 40, 49, 51}));
    ASSERT_EQ(job.Finish(c.map, {40, 60, 50, 50}), 0);
    EXPECT_EQ(job.Shifts(), c.shifts);
  }
}

TEST(Calibration, OutputChannelOutsideTheTableGetsNoCurve) {
  // Channel 0 sent to output 9 of a 4-channel table: nothing is written
  // outside the curves block, and output 0, receiving no curve, keeps the
  // zero-filled one.
  CalibratedJob job(CalibrationOptionData(1, {60, 40, 49, 51}));
  ASSERT_EQ(job.Finish({1, 9, 1, 2, 3, 0xFE, 0xFF}, {40, 60, 50, 50}), 0);
  const std::vector<uint8_t> t = job.run->Table();
  for (size_t b = 0; b < t.size(); b += 4) ASSERT_EQ(t[b], 0);
  EXPECT_EQ(t[1], static_cast<uint8_t>(job.uncalibrated[1]));  // curve 0
}

TEST(Calibration, UnusableOptionsMeanNoCalibration) {
  // In turn: a value of 29, a value of 71, a wrong tag, a wrong end mark, and three values where
  // the table has four channels.
  const std::vector<std::vector<uint8_t>> options = {
      CalibrationOptionData(1, {29, 50, 50, 50}), CalibrationOptionData(1, {50, 50, 50, 71}),
      {'C', 'X', ':', 1, 50, 50, 50, 50, 0xFE, 0xFF}, {'C', 'W', ':', 1, 50, 50, 50, 50, 0xFE, 0xFE},
      {'C', 'W', ':', 1, 50, 50, 50, 0xFE, 0xFF, 0}};
  for (const auto &option : options) {
    CalibratedJob job(option);
    // The sequence ends right after the color table instead of going on to 980.
    EXPECT_EQ(job.run->next, -1);
    EXPECT_EQ(static_cast<CmObject *>(job.run->cm)->calibration, nullptr);
  }
  // Without any option list, and for a table of more than 20 channels.
  CmRun run(kohalf_testing::JobDevice(), kohalf_testing::JobParams());
  ASSERT_EQ(run.Feed(kohalf_testing::JobSelection()), 0);
  ASSERT_EQ(run.Feed(MakeColorTable(ColorTableRecipe{})), 0);
  EXPECT_EQ(run.next, -1);
  CalibratedJob wide(CalibrationOptionData(1, std::vector<uint8_t>(21, 50)), 21);
  EXPECT_EQ(wide.run->next, -1);
  CalibratedJob twenty(CalibrationOptionData(1, std::vector<uint8_t>(20, 50)), 20);
  EXPECT_EQ(twenty.run->next, 980);
}

TEST(Calibration, NoCurveRowLeavesTheTableUncalibrated) {
  const int before = MemLiveBlocks();
  {
    CalibratedJob job(CalibrationOptionData(1, {60, 40, 49, 51}));
    ASSERT_EQ(job.run->Feed(std::vector<uint8_t>{0xFF}), 0);
    ASSERT_EQ(job.run->Feed(std::vector<uint8_t>{40, 60, 50, 50}), 0);
    // A value the call would not produce, so the 0 below proves that the refusal wrote next.
    job.run->next = 5;
    EXPECT_EQ(job.run->Feed(kohalf_testing::SelectionText({"777 0 Screen A 720 720 Photo 1"})), 768);
    EXPECT_EQ(job.run->next, 0);
    EXPECT_EQ(job.run->Table(), job.uncalibrated);
    // The refused selection leaves the chain allocated, which is why the block count is compared
    // only after the inner scope has destroyed the job.
    EXPECT_NE(static_cast<CmObject *>(job.run->cm)->calibration, nullptr);
    EXPECT_EQ(job.run->Feed(kohalf_testing::ShiftCurves()), 512);
  }
  EXPECT_EQ(MemLiveBlocks(), before);  // the delete released the chain
}

TEST(Calibration, UnfinishedCalibrationIsReleasedByTheDelete) {
  const int before = MemLiveBlocks();
  // The job is abandoned while waiting for 980, 990 and 900 in turn.
  for (int fed = 0; fed < 3; ++fed) {
    CalibratedJob job(CalibrationOptionData(1, {60, 40, 49, 51}));
    const std::vector<std::vector<uint8_t>> resources = {{0xFF}, {40, 60, 50, 50}, Bytes(kCurveSelection)};
    for (int k = 0; k < fed; ++k) ASSERT_EQ(job.run->Feed(resources[k]), 0);
  }
  EXPECT_EQ(MemLiveBlocks(), before);
}

TEST(Calibration, ShortResourcesAreRefused) {
  // step is how many good resources go in first. The maps lack their 0xFF end mark, the reference
  // covers three of four channels, and the curves are one byte short of 21 curves of 256 bytes,
  // 5375 instead of 5376.
  const struct { int step; std::vector<uint8_t> resource; } cases[] = {
      {0, {}}, {0, {1, 0, 1, 0xFE}}, {0, {1, 0, 1}}, {1, {40, 60, 50}},
      {3, std::vector<uint8_t>(21 * 256 - 1, 0)}};
  const std::vector<std::vector<uint8_t>> good = {{0xFF}, {40, 60, 50, 50}, Bytes(kCurveSelection)};
  for (const auto &c : cases) {
    CalibratedJob job(CalibrationOptionData(1, {60, 40, 49, 51}));
    for (int k = 0; k < c.step; ++k) ASSERT_EQ(job.run->Feed(good[k]), 0);
    std::unique_ptr<uint8_t[]> block(new uint8_t[c.resource.size() + 1]);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!c.resource.empty()) std::memcpy(block.get(), c.resource.data(), c.resource.size());
    EXPECT_EQ(CmSetResourceSizedThk(job.run->cm, block.get(), static_cast<uint32_t>(c.resource.size()),
                                    &job.run->next),
              768)
        << "step " << c.step << " size " << c.resource.size();
    // A refusal at any step, even at the curves themselves, must leave the loaded table untouched.
    EXPECT_EQ(job.run->Table(), job.uncalibrated);
  }
}

}  // namespace
}  // namespace kohalf
