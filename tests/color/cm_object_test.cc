// cm_object_test.cc: the color-management object through the C entry
// points: creation, the resource sequence, translation, deletion and every
// allocation failing once.
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "color/color_resources.h"
#include "gtest/gtest.h"
#include "kohalf32.h"
#include "kohalf32/color/cm_object_state.h"
#include "kohalf32/color/lut_interp.h"
#include "kohalf32/entry/memory.h"
#include "testing/fault_injection.h"

namespace kohalf {
namespace {

using kohalf_testing::CmRun;
using kohalf_testing::ColorTableRecipe;
using kohalf_testing::JobDevice;
using kohalf_testing::JobParams;
using kohalf_testing::JobSelection;
using kohalf_testing::MakeColorTable;

// 17 points on each axis make a grid of 17 * 17 * 17 * 4 = 19652 bytes.
ColorTableRecipe SeventeenPoints() {
  ColorTableRecipe recipe;
  recipe.n = 17;
  return recipe;
}

TEST(CmObject, CreationChoosesTheTableMode) {
  // With no override, requests 0, 3 and 2 give table modes 0, 3 and 4; an override wins over the
  // request, 1 giving mode 4 and 4 giving mode 0. Method 0 is stored as 3 and its request is
  // rewritten, 0 to 2 in one row and 1 to 0 in another. In the last row only the low 16 bits of
  // 0x10003 choose the mode, while the stored request keeps its full value.
  const struct { int32_t method, modeRequest, modeOverride; int16_t tableMode; int32_t request, outMethod; } cases[] = {
      {3, 0, 0, 0, 0, 3}, {3, 3, 0, 3, 3, 3}, {3, 2, 0, 4, 2, 3}, {0, 0, 0, 4, 2, 3},
      {3, 0, 1, 4, 0, 3}, {3, 3, 4, 0, 0, 3}, {0, 1, 4, 0, 0, 3}, {2, 0x10003, 0, 3, 0x10003, 2}};
  for (const auto &c : cases) {
    DeviceRecord d = JobDevice();
    d.modeRequest = c.modeRequest;
    d.modeOverride = c.modeOverride;
    HalftoneParams p = JobParams();
    p.method = c.method;
    CmRun run(d, p);
    ASSERT_EQ(run.created, 0);
    EXPECT_EQ(run.next, 0);
    const auto *cm = static_cast<const CmObject *>(run.cm);
    EXPECT_EQ(cm->tableMode, c.tableMode) << c.method << " " << c.modeRequest << " " << c.modeOverride;
    EXPECT_EQ(cm->device.modeRequest, c.request);
    EXPECT_EQ(cm->params.method, c.outMethod);
    EXPECT_EQ(cm->step, 1);
    // The block returned is the one the object holds by handle, not a copy.
    EXPECT_EQ(CmGetLutThk(run.cm)->selfHandle, cm->lutHandle);
  }
}

TEST(CmObject, SequenceWithoutCalibration) {
  CmRun run(JobDevice(), JobParams());
  ASSERT_EQ(run.Feed(JobSelection()), 0);
  EXPECT_EQ(run.next, 1000);
  // The grid starts 76 + 51 = 127 bytes into the resource, which is where the comparison below
  // reads it.
  const std::vector<uint8_t> table = MakeColorTable(SeventeenPoints());
  ASSERT_EQ(run.Feed(table), 0);
  EXPECT_EQ(run.next, -1);
  const LutBlock &l = run.lut();
  EXPECT_EQ(l.lutResourceId, 1000);
  EXPECT_EQ(l.firstHalftoneResourceId, 300);
  EXPECT_EQ(l.gridCount1, 17);
  // Neutral adjustments: the table is the resource's.
  EXPECT_EQ(0, std::memcmp(l.gridTable, table.data() + 76 + 51, l.gridCount1 * 17 * 17 * 4));
  EXPECT_EQ(l.grayToLastChannel[0], 254);  // black of white-free gray 0 is 255, kind 0
  EXPECT_EQ(l.grayToLastChannel[255], 0);
  // The sequence has ended: a further resource is refused, nothing changes.
  run.next = 5;
  // Status 512 leaves next alone, so the 5 survives; a refused resource with status 768 sets next
  // to 0 instead.
  EXPECT_EQ(run.Feed(table), 512);
  EXPECT_EQ(run.next, 5);
}

TEST(CmObject, RebuildOutcomeIsNotReported) {
  // Brightness 60 is refused by the preview translator: the step still
  // succeeds, with the table as loaded; brightness 20 rebuilds it.
  const std::vector<uint8_t> table = MakeColorTable(SeventeenPoints());
  // The grid bytes exactly as the resource holds them, which the table must equal when no rebuild
  // took place.
  const std::vector<uint8_t> grid(table.begin() + 76 + 51, table.begin() + 76 + 51 + 17 * 17 * 17 * 4);
  for (int32_t brightness : {60, 20}) {
    DeviceRecord d = JobDevice();
    d.brightness = brightness;
    CmRun run(d, JobParams());
    ASSERT_EQ(run.Feed(JobSelection()), 0);
    ASSERT_EQ(run.Feed(table), 0);
    EXPECT_EQ(run.next, -1);
    // Equality is required for 60 and forbidden for 20, so a rebuild that quietly did nothing
    // would also fail here.
    EXPECT_EQ(run.Table() == grid, brightness == 60) << brightness;
  }
}

TEST(CmObject, MethodZeroSelectsTheGrayModeRow) {
  HalftoneParams p = JobParams();
  // Creation stores method 0 as 3, yet the job must still land on a different row from a plain
  // method 3 job: 1004 and 304 in place of 1000 and 300.
  p.method = 0;
  CmRun run(JobDevice(), p);
  ASSERT_EQ(run.Feed(JobSelection()), 0);
  EXPECT_EQ(run.next, 1004);
  ASSERT_EQ(run.Feed(MakeColorTable(ColorTableRecipe{})), 0);
  EXPECT_EQ(run.lut().firstHalftoneResourceId, 304);
}

TEST(CmObject, NoMatchingRowEndsTheSequence) {
  DeviceRecord d = JobDevice();
  d.selectNumber = 2;
  CmRun run(d, JobParams());
  // Neither 0 nor an id in use, so the 0 below shows that the refused call wrote it.
  run.next = 9;
  EXPECT_EQ(run.Feed(JobSelection()), 768);
  EXPECT_EQ(run.next, 0);
  // The step advances even though the selection failed. There is no second try: the color table
  // that follows meets an ended sequence and gets 512.
  EXPECT_EQ(static_cast<CmObject *>(run.cm)->step, 2);
  EXPECT_EQ(run.Feed(MakeColorTable(ColorTableRecipe{})), 512);
  EXPECT_EQ(run.lut().gridTable, nullptr);
  uint8_t px[4] = {}, out[4];
  EXPECT_EQ(CmTranslateColorsThk(run.cm, 1, px, out, 0, nullptr), 512);
}

TEST(CmObject, RefusedColorTableLeavesNoTable) {
  ColorTableRecipe recipe;
  // Changing this one count is enough for the whole table to be refused.
  recipe.n2 = 4;
  CmRun run(JobDevice(), JobParams());
  ASSERT_EQ(run.Feed(JobSelection()), 0);
  EXPECT_EQ(run.Feed(MakeColorTable(recipe)), 768);
  EXPECT_EQ(run.lut().gridTable, nullptr);
  std::vector<uint8_t> good = MakeColorTable(ColorTableRecipe{});
  // A valid table cannot repair the sequence after a refusal, because the step that accepts one
  // has already been used up.
  EXPECT_EQ(run.Feed(good), 512);
  // The unsized form reads the same resource and refuses it the same way.
  CmRun unsized(JobDevice(), JobParams());
  const std::vector<uint8_t> selection = kohalf_testing::Bytes(JobSelection());
  ASSERT_EQ(CmSetResourceThk(unsized.cm, selection.data(), &unsized.next), 0);
  const std::vector<uint8_t> bad = MakeColorTable(recipe);
  EXPECT_EQ(CmSetResourceThk(unsized.cm, bad.data(), &unsized.next), 768);
}

TEST(CmObject, WholeTableInkCorrection) {
  // The correction needs all three conditions: a halftone id in 300..399, a variant other than 2,
  // and method 3. 299 and 400 test the range from just outside, 300 and 399 from its two ends.
  const struct { int32_t halftoneId, variant, method; bool corrected; } cases[] = {
      {300, 1, 3, true}, {399, 0, 3, true}, {299, 0, 3, false}, {400, 0, 3, false},
      {300, 2, 3, false}, {300, 0, 1, false}};
  ColorTableRecipe recipe;
  recipe.toneWords[0] = 250;
  for (const auto &c : cases) {
    HalftoneParams p = JobParams();
    p.variant = c.variant;
    p.method = c.method;
    // The row has to name the halftone word that goes with the job's method, or the selection
    // would be refused before the table is reached.
    const std::string row = std::to_string(1000) + " " + std::to_string(c.halftoneId) + " " +
                            (c.method == 3 ? "Screen" : "Diffuse") + " A 720 720 Normal 1";
    CmRun run(JobDevice(), p);
    ASSERT_EQ(run.Feed(kohalf_testing::SelectionText({row})), 0);
    ASSERT_EQ(run.Feed(MakeColorTable(recipe)), 0);
    // Entry (2, 0, 0): c = 0, m = y = k = 255; entry (1, 1, 1) all 127.
    const uint8_t *grid = run.lut().gridTable;
    // With three points on an axis, entry (a, b, c) is number a * 9 + b * 3 + c and takes four
    // bytes. Entry (2, 0, 0) is number 18, so this reads byte 73; entry (1, 1, 1) is number 13 and
    // starts at byte 52. The first must stay 255 with or without the correction.
    EXPECT_EQ(grid[(2 * 9) * 4 + 1], 255);
    EXPECT_EQ(grid[(1 * 9 + 1 * 3 + 1) * 4], c.corrected ? 92 : 127) << c.halftoneId << " " << c.variant << " " << c.method;
  }
}

// stride is the size of a source pixel in bytes; red, green and blue are byte offsets inside it.
struct LayoutCase {
  int32_t inputFormat;
  int stride, red, green, blue;
};

TEST(CmObject, TranslateColorsLayouts) {
  // Format 1 is three bytes in red, green, blue order and format 2 the reverse. The others,
  // including the unlisted value 7, take four bytes and ignore the first.
  const LayoutCase cases[] = {{1, 3, 0, 1, 2}, {2, 3, 2, 1, 0}, {3, 4, 1, 2, 3}, {0, 4, 1, 2, 3}, {7, 4, 1, 2, 3}};
  std::mt19937 rng(17);
  for (const LayoutCase &c : cases) {
    HalftoneParams p = JobParams();
    p.inputFormat = c.inputFormat;
    p.colorInput = c.inputFormat == 0 ? 0 : 1;
    CmRun run(JobDevice(), p);
    ASSERT_EQ(run.Feed(JobSelection()), 0);
    ASSERT_EQ(run.Feed(MakeColorTable(SeventeenPoints())), 0);
    const int count = 500;
    std::vector<uint8_t> source(count * c.stride);
    for (uint8_t &b : source) b = static_cast<uint8_t>(rng());
    // The last byte of both buffers is a guard: comparing the whole vectors also catches a write
    // past the final pixel.
    std::vector<uint8_t> out(count * 4 + 1, 0xA5), expected(count * 4 + 1, 0xA5);
    ASSERT_EQ(CmTranslateColorsThk(run.cm, count, source.data(), out.data(), 0, nullptr), 0);
    for (int i = 0; i < count; ++i) {
      const uint8_t *px = source.data() + i * c.stride;
      // The run must give the same bytes as interpolating each pixel separately.
      LutInterpolate(run.lut(), px[c.red], px[c.green], px[c.blue], expected.data() + 4 * i);
    }
    EXPECT_EQ(out, expected) << "inputFormat " << c.inputFormat;
  }
}

TEST(CmObject, RunsPastSixteenBitPositionsTranslateInFull) {
  // 16384 4-byte pixels is the longest run within 16-bit positions; 20000
  // pixels of 4 bytes take both positions past 65535 and are translated
  // whole in full-width arithmetic.
  CmRun run(JobDevice(), JobParams());
  ASSERT_EQ(run.Feed(JobSelection()), 0);
  ASSERT_EQ(run.Feed(MakeColorTable(SeventeenPoints())), 0);
  std::mt19937 rng(23);
  // 16384 pixels end at byte 65536, so the last one starts at 65532 and still fits in 16 bits.
  // 20000 and 32767 pixels reach 80000 and 131068 bytes, where a truncated position would wrap
  // back to the start.
  for (int32_t count : {16384, 20000, 32767}) {
    std::vector<uint8_t> source(count * 4);
    for (uint8_t &b : source) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> out(count * 4 + 4, 0xA5), expected(count * 4 + 4, 0xA5);
    ASSERT_EQ(CmTranslateColorsThk(run.cm, count, source.data(), out.data(), 0, nullptr), 0);
    for (int32_t i = 0; i < count; ++i) {
      LutInterpolate(run.lut(), source[4 * i + 1], source[4 * i + 2], source[4 * i + 3], expected.data() + 4 * i);
    }
    ASSERT_EQ(out, expected) << count;
  }
  // A negative count translates nothing.
  uint8_t px[4] = {}, out[4] = {9, 9, 9, 9};
  EXPECT_EQ(CmTranslateColorsThk(run.cm, -1, px, out, 0, nullptr), 0);
  // The output must be untouched, not merely the status zero.
  EXPECT_EQ(out[0], 9);
}

TEST(CmObject, TranslationFollowsARegrid) {
  CmRun run(JobDevice(), JobParams());
  ASSERT_EQ(run.Feed(JobSelection()), 0);
  ASSERT_EQ(run.Feed(MakeColorTable(SeventeenPoints())), 0);
  uint8_t px[4 * 64], out[4 * 64], expected[4 * 64];
  std::mt19937 rng(29);
  for (uint8_t &b : px) b = static_cast<uint8_t>(rng());
  // Translating once on the 17-point grid comes first on purpose: anything kept from that grid
  // would spoil the second run.
  ASSERT_EQ(CmTranslateColorsThk(run.cm, 64, px, out, 0, nullptr), 0);
  std::vector<int32_t> levels(25);
  // This is 255 * i / 24 rounded to the nearest integer, so the 25 levels run from 0 to 255. For i
  // = 1 it is 534 / 48 = 11, where the exact value is 10.625.
  for (int i = 0; i < 25; ++i) levels[i] = (255 * i * 2 + 24) / 48;
  ASSERT_EQ(LutRegrid(run.lut(), 25, levels.data()), 0);
  ASSERT_EQ(CmTranslateColorsThk(run.cm, 64, px, out, 0, nullptr), 0);
  // Computed after the regrid, so the expected values come from the 25-point table.
  for (int i = 0; i < 64; ++i) LutInterpolate(run.lut(), px[4 * i + 1], px[4 * i + 2], px[4 * i + 3], expected + 4 * i);
  EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));
}

TEST(CmObject, NullArguments) {
  // A null object is reported as 258 even when the other pointers are null as well, so the handle
  // is checked ahead of the other arguments.
  EXPECT_EQ(CmSetResourceThk(nullptr, nullptr, nullptr), 258);
  EXPECT_EQ(CmSetResourceSizedThk(nullptr, nullptr, 0, nullptr), 258);
  EXPECT_EQ(CmDeleteThk(nullptr), 258);
  EXPECT_EQ(CmTranslateColorsThk(nullptr, 1, nullptr, nullptr, 0, nullptr), 258);
  EXPECT_EQ(CmGetLutThk(nullptr), nullptr);
  CmRun run(JobDevice(), JobParams());
  const std::vector<uint8_t> selection = kohalf_testing::Bytes(JobSelection());
  // A missing next pointer is refused without using up the step: the call after it is still
  // treated as the selection and gets 768, not 512.
  EXPECT_EQ(CmSetResourceThk(run.cm, selection.data(), nullptr), 513);
  // A missing resource reads as an empty one: no selection row.
  EXPECT_EQ(CmSetResourceThk(run.cm, nullptr, &run.next), 768);
  // Before a table is loaded there is nothing to translate with.
  CmRun fresh(JobDevice(), JobParams());
  uint8_t px[4] = {}, out[4];
  EXPECT_EQ(CmTranslateColorsThk(fresh.cm, 1, px, out, 0, nullptr), 512);
  // The same object gave 512 for having no table; a null source gives 513, so the pointers are
  // checked before the table.
  EXPECT_EQ(CmTranslateColorsThk(fresh.cm, 1, nullptr, out, 0, nullptr), 513);
}

TEST(CmObject, SizedAndUnsizedFormsAgreeOnWellFormedResources) {
  const std::vector<uint8_t> option = kohalf_testing::CalibrationOptionData(1, {60, 40, 49, 51});
  kohalf_testing::Options options;
  options.Add(512, option.data());
  DeviceRecord d = JobDevice();
  d.options = options.list();
  // Contrast, mode request, cut, hue shift and tone word are all set away from the plain job, so
  // that the two forms are compared over more than a straight copy of the grid.
  d.contrast = 15;
  d.modeRequest = 2;
  ColorTableRecipe recipe = SeventeenPoints();
  recipe.dominantCut[1] = 40;
  recipe.hueShift[2] = -30;
  recipe.toneWords[0] = 180;
  // In the order the object asks for them: selection, color table, channel map, reference values,
  // curve selection, curves. The map swaps channels 0 with 1 and 2 with 3.
  const std::vector<std::vector<uint8_t>> resources = {
      kohalf_testing::Bytes(JobSelection()), MakeColorTable(recipe), {1, 1, 0, 3, 2, 0xFE, 0xFF},
      {40, 60, 50, 50}, kohalf_testing::Bytes(kohalf_testing::SelectionText({"777 0 Screen A 720 720 Normal 1"})),
      kohalf_testing::ShiftCurves()};
  CmRun sized(d, JobParams()), unsized(d, JobParams());
  for (const auto &r : resources) {
    ASSERT_EQ(sized.Feed(r), 0);
    // This form gets no length, so the object has to find the end of each resource from its
    // contents.
    ASSERT_EQ(CmSetResourceThk(unsized.cm, r.data(), &unsized.next), 0);
    EXPECT_EQ(sized.next, unsized.next);
  }
  EXPECT_EQ(sized.next, -1);
  EXPECT_EQ(sized.Table(), unsized.Table());
  EXPECT_EQ(0, std::memcmp(sized.lut().grayToLastChannel, unsized.lut().grayToLastChannel, 256));
}

TEST(CmObject, ShortColorTableThroughTheSizedForm) {
  const std::vector<uint8_t> table = MakeColorTable(SeventeenPoints());
  // Nothing at all, one byte short of the 76 bytes ahead of the grid data, exactly those 76 bytes,
  // and a table missing only its last byte.
  for (size_t size : {size_t{0}, size_t{75}, size_t{76}, table.size() - 1}) {
    CmRun run(JobDevice(), JobParams());
    ASSERT_EQ(run.Feed(JobSelection()), 0);
    // Only the truncated bytes are copied to a separate block, so the missing rest of the table is
    // not lying in memory behind them. The extra byte keeps the block non-empty for size 0.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size + 1]);
    std::memcpy(block.get(), table.data(), size);
    EXPECT_EQ(CmSetResourceSizedThk(run.cm, block.get(), static_cast<uint32_t>(size), &run.next), 768);
    EXPECT_EQ(run.lut().gridTable, nullptr);
  }
}

// Every allocation of a sequence with rebuild and calibration fails once, by
// allocation and by lock: the documented status at the documented step and
// state, nothing left after the delete.
class CmObjectFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    option = kohalf_testing::CalibrationOptionData(1, {60, 40, 49, 51});
    options.Add(kOptionCalibrationKey, option.data());
    device = JobDevice();
    device.brightness = 20;
    device.options = options.list();
    // Two runs without faults supply the tables that every failing run is measured against: full
    // with the rebuild done, unrebuilt with it refused.
    full = Run(device, nullptr);
    DeviceRecord unadjusted = device;
    unadjusted.brightness = 60;  // the rebuild is refused
    unrebuilt = Run(unadjusted, nullptr);
    // If these two were equal, a silently failed rebuild could not be told from a run that no
    // fault touched, and both sweeps below would lose their meaning.
    ASSERT_NE(full.calibrated, unrebuilt.calibrated);
  }

  static constexpr int32_t kOptionCalibrationKey = 512;

  struct Outcome {
    int failedStep = -1;  // 0 creation, 1.. the Set resource calls; -1 none
    StatusCode status = 0;
    std::vector<uint8_t> loaded, calibrated;  // table after step 2 and at the end
  };

  Outcome Run(const DeviceRecord &d, const std::function<void()> &arm) {
    Outcome o;
    // The fault is armed before the object is created, so that creation's own allocations and
    // locks are counted too.
    if (arm) arm();
    CmRun run(d, JobParams());
    if (run.created != 0) {
      o.failedStep = 0;
      o.status = run.created;
      // A failed creation must not hand out a handle.
      EXPECT_EQ(run.cm, nullptr);
      return o;
    }
    const std::vector<uint8_t> colorTable = MakeColorTable(SeventeenPoints());
    const std::vector<uint8_t> map = {0xFF}, reference = {40, 60, 50, 50};
    const std::vector<std::vector<uint8_t>> resources = {
        kohalf_testing::Bytes(JobSelection()), colorTable, map, reference,
        kohalf_testing::Bytes(kohalf_testing::SelectionText({"777 0 Screen A 720 720 Normal 1"})),
        kohalf_testing::ShiftCurves()};
    const int32_t expectedIds[] = {1000, 980, 990, 900, 777, -1};
    for (int step = 0; step < 6; ++step) {
      const StatusCode status = run.Feed(resources[step]);
      // Recorded before the status is looked at, so a failure in step 2 still shows what table it
      // left behind.
      if (step == 1) o.loaded = run.Table();
      if (status != 0) {
        o.failedStep = step + 1;
        o.status = status;
        o.calibrated = run.Table();
        return o;
      }
      EXPECT_EQ(run.next, expectedIds[step]) << "step " << step;
    }
    o.calibrated = run.Table();
    return o;
  }

  // Checks a failed run against the documented state.
  void CheckFailure(const Outcome &o, StatusCode expected) {
    // The caller names the status: 257 when an allocation failed, 258 when a lock did.
    EXPECT_EQ(o.status, expected) << "step " << o.failedStep;
    switch (o.failedStep) {
      case 0: case 1: EXPECT_TRUE(o.loaded.empty()); break;   // creation, selection
      case 2:  // grid table memory, or the calibration's: table complete, uncalibrated
        // Two failures share this step. Without memory for the grid there is no table; when the
        // calibration chain fails later in the same step, the table is already loaded and rebuilt,
        // equal to full.loaded.
        EXPECT_TRUE(o.calibrated.empty() || o.calibrated == full.loaded);
        break;
      case 5: EXPECT_EQ(o.calibrated, full.loaded); break;     // the curves' selection
      // Steps 3, 4 and 6 are expected to have nothing that can fail, so a failure there is
      // reported as an error.
      default: ADD_FAILURE() << "no allocation at step " << o.failedStep;
    }
  }

  // Must outlive the runs, because the option list is given the address of these bytes.
  std::vector<uint8_t> option;
  kohalf_testing::Options options;
  DeviceRecord device{};
  Outcome full, unrebuilt;
};

TEST_F(CmObjectFailures, EveryAllocationFailsOnce) {
  int failures = 0;
  const int allocations = kohalf_testing::SweepAllocationFailures([&](int k) {
    // The fault is set inside Run, so the fixture's own allocations before it are not counted.
    const Outcome o = Run(device, [k] { MemFailAfter(k); });
    if (o.failedStep >= 0) {
      ++failures;
      CheckFailure(o, 257);
      return false;
    }
    // A failure inside the rebuild is silent: the loaded table is used.
    if (o.calibrated == unrebuilt.calibrated) return false;
    EXPECT_EQ(o.calibrated, full.calibrated) << "allocation " << k;
    return true;
  });
  // Object, LutBlock, selection, grid table, rebuild table, translator,
  // chain, curves, second selection.
  EXPECT_EQ(allocations, 9);
  // Nine allocations less the two inside the rebuild, its table and its translator, whose failure
  // is not reported.
  EXPECT_EQ(failures, 7);
}

TEST_F(CmObjectFailures, EveryLockFailsOnce) {
  const int before = MemLiveBlocks();
  // The loop has no bound of its own: it ends with the first k at which the run makes too few
  // locks to be struck and comes out equal to full.
  for (int k = 0;; ++k) {
    const Outcome o = Run(device, [k] { MemFailNext(MemFault::kLock, k); });
    // Clears a fault that the run never reached, so that it cannot strike later work.
    MemFailNext(MemFault::kLock, -1);
    // Run has already destroyed its object, so the count must be back whether the fault was
    // reported, silent or never hit.
    EXPECT_EQ(MemLiveBlocks(), before);
    if (o.failedStep >= 0) {
      CheckFailure(o, 258);
      continue;
    }
    // A lock failing inside the rebuild is as silent as an allocation there, so the sweep moves on
    // to the next lock.
    if (o.calibrated == unrebuilt.calibrated) continue;
    EXPECT_EQ(o.calibrated, full.calibrated);
    // Locks 0 to 8 were each struck once, so a complete sequence takes nine; a changed number of
    // locks shows up here.
    EXPECT_EQ(k, 9);
    break;
  }
}

}  // namespace
}  // namespace kohalf
