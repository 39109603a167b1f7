// driver_failure_test.cc: the settings library under a printer driver that
// fails one query after another. Every path that asks the driver must return
// -7 (or what its check says) and keep exactly what it stored before the
// failure; every query asks anew, so a driver installed later answers.
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "kodrvapi.h"
#include "kodrvapi/testing_devmode.h"

namespace {

using kodrvapi_testing::DevModeBuffer;
using kodrvapi_testing::ScopedDriver;

// Forwards to the built-in driver, except that the failable call number
// `failAt` (counting capabilities, opens and escapes) fails, and the
// resolution metrics may be overridden.
class FailingDriver {
 public:
  FailingDriver() : scope_(&record_) {}

  int failAt = -1;
  int failableCalls = 0;
  int opens = 0;
  std::optional<int32_t> dpiAcross;  // none: the built-in answer
  std::optional<int32_t> dpiDown;

 private:
  static FailingDriver &Of(void *self) { return *static_cast<FailingDriver *>(self); }
  bool FailsNow() { return failableCalls++ == failAt; }
  const PrintDriver &inner() const { return *scope_.previous(); }

  static int32_t Capabilities(void *self, const char *device, const char *port, uint16_t capability,
                              void *output, const uint8_t *devMode) {
    FailingDriver &d = Of(self);
    if (d.FailsNow()) return -1;
    return d.inner().capabilities(d.inner().self, device, port, capability, output, devMode);
  }
  static int32_t Open(void *self, const char *driver, const char *device, const char *port,
                      const uint8_t *devMode) {
    FailingDriver &d = Of(self);
    ++d.opens;
    if (d.FailsNow()) return 0;
    return d.inner().open(d.inner().self, driver, device, port, devMode);
  }
  static int32_t Metric(void *self, const uint8_t *devMode, int32_t index) {
    FailingDriver &d = Of(self);
    if (index == 88 && d.dpiAcross) return *d.dpiAcross;
    if (index == 90 && d.dpiDown) return *d.dpiDown;
    return d.inner().metric(d.inner().self, devMode, index);
  }
  static int32_t EscapeCall(void *self, const uint8_t *devMode, int32_t escape, void *out) {
    FailingDriver &d = Of(self);
    if (d.FailsNow()) return 0;
    return d.inner().escape(d.inner().self, devMode, escape, out);
  }

  PrintDriver record_ = {this, Capabilities, Open, Metric, EscapeCall};
  ScopedDriver scope_;
};

constexpr uint8_t kFill = 0x55;

// Offsets of the 16-bit slots of `out` that were written.
std::set<int> WrittenSlots(const uint8_t *out, int size) {
  std::set<int> written;
  for (int offset = 0; offset + 1 < size; offset += 2) {
    if (out[offset] != kFill || out[offset + 1] != kFill) written.insert(offset);
  }
  return written;
}

using Query = std::function<int32_t(PrinterContext *, uint8_t *)>;

// Runs `query` with failable call k failing for k = 0, 1, ... until a run
// meets no failure; run k must return -7 having written exactly the 16-bit
// slots `writtenBy[k]` of the first `checked` bytes of its output, and the
// last run succeeds. `prepare` sets the output's array pointer, if any.
// Returns the number of failable calls of a successful run.
int Sweep(const Query &query, int checked, const std::vector<std::set<int>> &writtenBy,
          const std::function<void(uint8_t *)> &prepare = {}) {
  for (int k = 0; k <= 20; ++k) {
    FailingDriver driver;
    driver.failAt = k;
    DevModeBuffer buffer;
    std::vector<uint8_t> out(32, kFill);
    if (prepare) prepare(out.data());
    const int32_t result = query(buffer.context(), out.data());
    if (driver.failableCalls <= k) {
      EXPECT_EQ(result, 0) << "no failure met at " << k;
      EXPECT_EQ(static_cast<std::size_t>(k), writtenBy.size());
      return k;
    }
    EXPECT_EQ(result, -7) << "call " << k << " failing";
    if (static_cast<std::size_t>(k) < writtenBy.size()) {
      EXPECT_EQ(WrittenSlots(out.data(), checked), writtenBy[k]) << "call " << k << " failing";
    }
  }
  ADD_FAILURE() << "no end to the queries";
  return -1;
}

Query Read(int32_t setting) {
  return [setting](PrinterContext *context, uint8_t *out) { return KRVD_GetData(context, setting, out); };
}
Query Range(int32_t setting) {
  return [setting](PrinterContext *context, uint8_t *out) { return KRVD_GetRange(context, setting, out); };
}

// Stores `array` as the range record's pointer at `offset`.
std::function<void(uint8_t *)> ArrayAt(std::size_t offset, int16_t *array) {
  return [offset, array](uint8_t *out) { std::memcpy(out + offset, &array, sizeof array); };
}

TEST(DriverFailure, PaperReadKeepsWhatItStoredBeforeEachQuery) {
  // Failable calls in order: open for 88, open for 90, open for escape 12,
  // escape 12, open for escape 13, escape 13, open for 8, open for 10.
  const std::set<int> code = {12};
  const std::set<int> page = {12, 0, 2};
  const std::set<int> offsets = {12, 0, 2, 8, 10};
  const std::set<int> width = {12, 0, 2, 8, 10, 4};
  EXPECT_EQ(Sweep(Read(KRVD_PAPER), 16, {code, code, code, code, page, page, offsets, width}), 8);
}

TEST(DriverFailure, RangesKeepWhatTheyStoredBeforeEachQuery) {
  EXPECT_EQ(Sweep(Range(KRVD_COPIES), 4, {{}}), 1);
  // Largest extent first (offsets 0 and 2), then the smallest.
  EXPECT_EQ(Sweep(Range(KRVD_PAPER), 10, {{}, {0, 2}},
                  ArrayAt(offsetof(KrvdPaperRange, paperCodes), nullptr)),
            2);
  // Bins: the count and element size are stored before the second query.
  int16_t bins[4];
  EXPECT_EQ(Sweep(Range(KRVD_PAPER_SOURCE), 4, {{}, {0, 2}},
                  ArrayAt(offsetof(KrvdListRange, items), bins)),
            2);
  // Without an array the bins are asked once.
  EXPECT_EQ(Sweep(Range(KRVD_PAPER_SOURCE), 4, {{}}, ArrayAt(offsetof(KrvdListRange, items), nullptr)),
            1);
}

TEST(DriverFailure, WritesThatAskTheDriverChangeNothingWhenItFails) {
  {
    // The copies check needs the largest count; without it the value is
    // refused as a bad value.
    FailingDriver driver;
    driver.failAt = 0;
    DevModeBuffer buffer;
    const std::vector<uint8_t> before = buffer.Snapshot();
    EXPECT_EQ(buffer.Set(KRVD_COPIES, 2), -2);
    EXPECT_EQ(buffer.ChangedSince(before), std::set<std::string>{});
  }
  for (int k = 0; k < 2; ++k) {
    // The user size is checked against both extents.
    FailingDriver driver;
    driver.failAt = k;
    DevModeBuffer buffer;
    const std::vector<uint8_t> before = buffer.Snapshot();
    EXPECT_EQ(buffer.SetRecord(KRVD_PAPER, KrvdPaperValue{1000, 1500, 256}), -7) << k;
    EXPECT_EQ(buffer.ChangedSince(before), std::set<std::string>{}) << k;
  }
  {
    // A standard paper asks nothing.
    FailingDriver driver;
    DevModeBuffer buffer;
    EXPECT_EQ(buffer.SetRecord(KRVD_PAPER, KrvdPaperValue{0, 0, 13}), 0);
    EXPECT_EQ(driver.failableCalls, 0);
  }
}

TEST(DriverFailure, ResolutionOfZeroOrLessMakesThePaperUnreadable) {
  const std::pair<int32_t, int32_t> resolutions[] = {{0, 360}, {360, 0}, {-360, 360}, {360, -1}};
  for (const auto &[across, down] : resolutions) {
    FailingDriver driver;
    driver.dpiAcross = across;
    driver.dpiDown = down;
    DevModeBuffer buffer;
    uint8_t out[16];
    std::memset(out, kFill, sizeof out);
    EXPECT_EQ(KRVD_GetData(buffer.context(), KRVD_PAPER, out), -7) << across << " " << down;
    EXPECT_EQ(WrittenSlots(out, 16), std::set<int>{12}) << across << " " << down;
  }
}

TEST(DriverFailure, EveryQueryOpensAnewAndNothingIsCached) {
  DevModeBuffer buffer;
  KrvdPaperData paper{};
  {
    FailingDriver driver;
    ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_PAPER, &paper), 0);
    ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_PAPER, &paper), 0);
    EXPECT_EQ(driver.opens, 12) << "six information contexts per read";
    driver.dpiAcross = 720;  // the next read measures across at 720 dpi
    ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_PAPER, &paper), 0);
    EXPECT_EQ(paper.paperWidth, 1050);  // 2976 dots read at 720 dpi
  }
  ASSERT_EQ(KRVD_GetData(buffer.context(), KRVD_PAPER, &paper), 0);
  EXPECT_EQ(paper.paperWidth, 2100);
}

}  // namespace
