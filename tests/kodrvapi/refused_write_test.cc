// refused_write_test.cc: over many random device modes, settings and values,
// a KRVD_SetData that is refused (-1, -2, or -7 from the check itself)
// changes not a single byte of the context, the device mode or the value
// record. Only setting 40 may fail after its check (its paper fallback) and
// keep what it wrote; that case is left out of the comparison.
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "kodrvapi.h"
#include "kodrvapi/testing_devmode.h"

namespace {

using kodrvapi_testing::DevModeBuffer;
using kodrvapi_testing::ScopedDriver;
namespace k = kodrvapi;

int32_t FailCapabilities(void *, const char *, const char *, uint16_t, void *, const uint8_t *) {
  return -1;
}

class Random {
 public:
  explicit Random(uint32_t start) : generator_(start) {}
  int32_t Between(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(generator_);
  }
  template <typename T, std::size_t N>
  T Pick(const T (&values)[N]) {
    return values[Between(0, static_cast<int32_t>(N) - 1)];
  }
  bool Chance(int percent) { return Between(0, 99) < percent; }

 private:
  std::mt19937 generator_;
};

// A device mode that the application may have left in any state.
void Scramble(Random &random, DevModeBuffer &buffer) {
  const int32_t fieldMasks[] = {0x0780890F, 0x0780890F & ~0x100, 0x0780890F & ~0x2, 0x0780890F & ~0x1, 0};
  const int32_t papers[] = {9, 13, 256, 260, 5, 8, 0, -1};
  if (random.Chance(40)) buffer.Put(k::kDmFields, random.Pick(fieldMasks));
  if (random.Chance(25)) buffer.Put(k::kDmDefaultSource, random.Pick({7, 8, 0, -7}));
  if (random.Chance(50)) buffer.Put(k::kDmPaperSize, random.Pick(papers));
  if (random.Chance(50)) buffer.Put(k::kLayoutFlags, random.Between(0, 3));
  if (random.Chance(20)) buffer.Put(k::kSourceIndex, random.Between(0, 2));
  if (random.Chance(20)) buffer.Put(k::kMediaIndex, random.Between(0, 7));
  if (random.Chance(30)) buffer.Put(k::kPresetOff, random.Between(0, 2));
  if (random.Chance(30)) buffer.Put(k::kPreset10, random.Between(-1, 2));
  if (random.Chance(20)) buffer.Put(k::kDmColor, random.Between(0, 3));
}

int16_t Field(Random &random, std::initializer_list<int16_t> likely) {
  if (random.Chance(25)) return static_cast<int16_t>(random.Between(-40000, 40000));
  const std::vector<int16_t> values(likely);
  return values[random.Between(0, static_cast<int32_t>(values.size()) - 1)];
}

TEST(RefusedWrite, ChangesNothing) {
  Random random(20261218);
  const PrintDriver failing = {nullptr, FailCapabilities, nullptr, nullptr, nullptr};
  const int32_t settings[] = {10, 20, 30, 40, 50, 60, 70, 80, 200, 100, 0, -1, 201};
  int refused = 0;
  int written = 0;
  for (int round = 0; round < 20000; ++round) {
    DevModeBuffer buffer(random.Chance(70));
    Scramble(random, buffer);
    const bool driverFails = random.Chance(10);
    ScopedDriver driver(driverFails ? &failing : nullptr);
    const int32_t setting = random.Pick(settings);
    int16_t record[4] = {};
    intptr_t value = 0;
    switch (setting) {
      case 30:
        record[0] = Field(random, {889, 890, 1000, 2160, 2161});
        record[1] = Field(random, {1269, 1270, 1500, 11000, 11001});
        record[2] = Field(random, {9, 13, 256, 256, 269, 5, 8, 0, 257});
        break;
      case 70:
        record[0] = Field(random, {0, 1, 1, 1, 2});
        record[1] = Field(random, {0, 1, 2, 3});
        record[2] = Field(random, {1, 2, 3, 257, 258, 259, 260, 261});
        record[3] = Field(random, {0, 1, 2, 3});
        break;
      case 200:
        record[0] = Field(random, {0, 1, 1, 2});
        record[1] = Field(random, {1, 2, 3, 257, 258, 259, 260, 261});
        break;
      default:
        value = random.Chance(10) ? random.Between(-70000, 70000) : random.Between(-2, 101);
        break;
    }
    const bool isRecord = setting == 30 || setting == 70 || setting == 200;
    if (isRecord) value = random.Chance(5) ? 0 : reinterpret_cast<intptr_t>(record);
    int16_t recordBefore[4];
    std::memcpy(recordBefore, record, sizeof record);
    const std::vector<uint8_t> before = buffer.bytes();
    const int32_t result = KRVD_SetData(buffer.context(), setting, value);
    ASSERT_TRUE(result == 0 || result == -1 || result == -2 || result == -7) << result;
    ASSERT_EQ(std::memcmp(record, recordBefore, sizeof record), 0) << "the value record was written";
    if (result == 0) {
      ++written;
      continue;
    }
    if (result == -7 && setting == 40) continue;
    ++refused;
    ASSERT_EQ(buffer.bytes(), before)
        << "round " << round << ": setting " << setting << " returned " << result << ", changed "
        << ::testing::PrintToString(kodrvapi_testing::ChangedFields(
               before.data() + DevModeBuffer::kDevModeOffset, buffer.devMode()));
  }
  // Both outcomes must have been met often for the comparison to mean much.
  EXPECT_GT(refused, 5000);
  EXPECT_GT(written, 1000);
}

}  // namespace
