// entry_points_test.cc: driver information, the default device mode in both
// header forms, command levels, unit conversions, the driver module name and
// where the private fields are found.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kodrvapi.h"
#include "kodrvapi/driver_queries.h"
#include "kodrvapi/units.h"
#include "kodrvapi/testing_devmode.h"

namespace {

using kodrvapi_testing::DevModeBuffer;

// Builds the value from the highest byte down, so bytes 0x30 0x00 with width 2 give 48. A width
// above 4 would shift the first bytes out of the 32-bit result.
uint32_t Le(const uint8_t *bytes, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The record is 34 bytes: a 2-byte code, then a 32-byte name field. A null record still returns
// the size, so a caller can ask for it first; a null context returns 0.
TEST(DriverInfo, FillsTheRecordAndReportsItsSize) {
  PrinterContext context{};
  std::array<uint8_t, 40> info;
  info.fill(0xAA);
  EXPECT_EQ(KRVD_GetDrivInfo(&context, reinterpret_cast<DriverInfo *>(info.data())), 34);
  EXPECT_EQ(Le(info.data(), 2), 48u);
  // The initializer zero-fills the rest of the array, so comparing all 32 bytes also proves that
  // the name's padding was cleared from the 0xAA fill.
  const char expected[32] = "KORVO RQ-517V";
  EXPECT_EQ(std::memcmp(info.data() + 2, expected, 32), 0);
  EXPECT_EQ(info[34], 0xAA) << "wrote past the 34 bytes";
  EXPECT_EQ(KRVD_GetDrivInfo(&context, nullptr), 34);
  EXPECT_EQ(KRVD_GetDrivInfo(nullptr, reinterpret_cast<DriverInfo *>(info.data())), 0);
}

// Every default byte, from the driver's list of defaults; every byte not
// listed is 0, except the bytes the call leaves alone.
struct DefaultWord {
  int offset;
  int width;
  uint32_t value;
};
constexpr DefaultWord kDefaults[] = {
    {32, 2, 0x0400}, {34, 2, 0x1050}, {36, 2, 148},  {38, 2, 515},    {40, 4, 0x0780890F},
    {44, 2, 1},      {46, 2, 9},      {48, 2, 2970}, {50, 2, 2100},   {52, 2, 100},
    {54, 2, 1},      {56, 2, 7},      {58, 2, 360},  {60, 2, 2},      {62, 2, 1},
    {64, 2, 360},    {66, 2, 1},      {124, 4, 259}, {128, 4, 3},     {132, 4, 1},
    {136, 4, 5},     {148, 2, 5954},  {150, 2, 8420}, {158, 2, 4},    {160, 2, 2},
    {162, 2, 1},     {164, 2, 3},     {168, 2, 0x040C}, {182, 2, 0x0104}, {256, 2, 1},
    {264, 2, 1},     {266, 2, 1},     {276, 2, 100},
};

// The order matters: zeros first, then the two ranges the call leaves alone (0 to 31 and 184 to
// 247), then the listed words over the zeros. `untouched` must equal the byte the caller filled
// its buffer with.
std::vector<uint8_t> ExpectedDefaults(uint8_t untouched) {
  std::vector<uint8_t> bytes(663, 0);
  for (int i = 0; i < 32; ++i) bytes[i] = untouched;
  for (int i = 184; i < 248; ++i) bytes[i] = untouched;
  for (const DefaultWord &word : kDefaults) {
    // Low byte first: 0x0400 at offset 32 becomes 0x00 at 32 and 0x04 at 33.
    for (int i = 0; i < word.width; ++i) bytes[word.offset + i] = static_cast<uint8_t>(word.value >> (8 * i));
  }
  // These are 253 ASCII '0' characters at offsets 282 to 534, not zero bytes.
  for (int i = 282; i < 282 + 253; ++i) bytes[i] = '0';
  return bytes;
}

// The 0x5A fill tells a default of 0 that was written from a byte that was skipped.
TEST(OrgDevMode, WritesEveryDefaultByteAndLeavesTheRest) {
  DevModeBuffer buffer(true, false);
  std::vector<uint8_t> devMode(663, 0x5A);
  ASSERT_EQ(KRVD_GetOrgDevMode(buffer.context(), devMode.data()), 1);
  EXPECT_EQ(devMode, ExpectedDefaults(0x5A));
  // The record that devModeOffset names is not written.
  EXPECT_EQ(buffer.Get(kodrvapi::kDmSize), 0);
}

TEST(OrgDevMode, OldFormHeaderAndKeptDeviceName) {
  DevModeBuffer buffer(false, false);
  std::vector<uint8_t> devMode(663, 0);
  std::strcpy(reinterpret_cast<char *>(devMode.data()), "My printer");
  ASSERT_EQ(KRVD_GetOrgDevMode(buffer.context(), devMode.data()), 1);
  std::vector<uint8_t> expected = ExpectedDefaults(0);
  std::strcpy(reinterpret_cast<char *>(expected.data()), "My printer");
  // Only these four words differ from the new form. The total stays 663 either way: 68 + 595 here,
  // 148 + 515 there.
  const DefaultWord oldForm[] = {{32, 2, 0x030A}, {36, 2, 68}, {38, 2, 595}, {40, 4, 0x06000B0F}};
  for (const DefaultWord &word : oldForm) {
    for (int i = 0; i < word.width; ++i) expected[word.offset + i] = static_cast<uint8_t>(word.value >> (8 * i));
  }
  EXPECT_EQ(devMode, expected);
}

TEST(OrgDevMode, RefusesWithoutWriting) {
  DevModeBuffer buffer(true, false);
  std::vector<uint8_t> devMode(663, 0x5A);
  const std::vector<uint8_t> before = devMode;
  // 662 and 664 show that the size must match exactly, not merely be large enough.
  for (int size : {0, 662, 664, 148}) {
    buffer.context()->devModeSize = static_cast<uint16_t>(size);
    EXPECT_EQ(KRVD_GetOrgDevMode(buffer.context(), devMode.data()), 0) << size;
  }
  // The valid size is restored so that the null pointers alone can cause the next refusals.
  buffer.context()->devModeSize = 663;
  EXPECT_EQ(KRVD_GetOrgDevMode(buffer.context(), nullptr), 0);
  EXPECT_EQ(KRVD_GetOrgDevMode(nullptr, devMode.data()), 0);
  EXPECT_EQ(devMode, before);
}

TEST(CmdLevel, EveryIdentifier) {
  PrinterContext context{};
  const std::pair<int32_t, int32_t> levels[] = {
      {20, 1}, {10, 2}, {30, 2}, {40, 2}, {50, 2}, {60, 2}, {70, 2}, {80, 3}, {200, 3},
      {100, -1}, {0, -1}, {-1, -1}, {201, -1}, {90, -1}};
  for (const auto &[setting, level] : levels) {
    EXPECT_EQ(KRVD_GetCmdLevel(&context, setting), level) << setting;
  }
  // A null context gives 0 whether or not the setting is known, unlike the -1 for an unknown
  // identifier.
  EXPECT_EQ(KRVD_GetCmdLevel(nullptr, 0), 0);
  EXPECT_EQ(KRVD_GetCmdLevel(nullptr, 20), 0);
}

TEST(Units, DotsToTenthsRoundsTheRemainderHalfUp) {
  struct Case {
    int32_t dots, dpi, tenths;
  };
  // The result is dots * 254 / dpi: one dot at 360 dpi is 0.71 and rounds to 1, at 720 dpi it is
  // 0.35 and gives 0.
  const Case cases[] = {
      {2880, 360, 2032}, {1, 360, 1}, {1, 720, 0}, {0, 360, 0},
      {2976, 360, 2100},  // 2099.73
      {-1, 360, 0},       // negative remainder never rounds up
      {-2880, 360, -2032},
      {1000000, 300, 846667},  // 846666.67: a product beyond 16 bits
  };
  for (const Case &c : cases) {
    EXPECT_EQ(kodrvapi::DotsToTenths(c.dots, c.dpi), c.tenths) << c.dots << " at " << c.dpi;
  }
}

TEST(Units, TenthsTo720RoundsTheRemainderHalfUp) {
  // The result is tenths * 720 / 254: 2100 gives 5952.76 and rounds to 5953, while -2100 is cut
  // toward zero to -5952.
  const std::pair<int32_t, int32_t> cases[] = {
      {2100, 5953}, {1000, 2835}, {1500, 4252}, {2970, 8419}, {0, 0}, {1, 3}, {-2100, -5952}};
  for (const auto &[tenths, inch720] : cases) {
    EXPECT_EQ(kodrvapi::TenthsTo720(tenths), inch720) << tenths;
  }
}

TEST(DriverModuleName, TextBeforeTheFirstDot) {
  const std::pair<std::string, std::string> cases[] = {
      {"KORVO517.DRV", "KORVO517"}, {"A.B.C", "A"}, {".DRV", ""}, {"NODOT", "NODOT"}, {"", ""}};
  for (const auto &[file, module] : cases) {
    PrinterContext context{};
    // Only the text is copied; the zero-initialized context supplies the terminator.
    std::memcpy(context.driverFile, file.data(), file.size());
    EXPECT_EQ(std::string(kodrvapi::DriverModuleName(context).data()), module) << file;
  }
  // No '.' and no terminating zero: the whole 56-byte field.
  PrinterContext full{};
  // All 56 bytes are text, so the returned name needs a 57th byte for its own terminator.
  std::memset(full.driverFile, 'K', sizeof full.driverFile);
  full.devModeSize = 0x4141;  // the next field must not be read as text
  EXPECT_EQ(std::string(kodrvapi::DriverModuleName(full).data()), std::string(56, 'K'));
}

// The private area is found at extraOffset (new form) or extraOffset + 80
// (old form), wherever that is, not next to the public header.
TEST(PrivateArea, FoundThroughExtraOffsetInBothForms) {
  constexpr int kApart = 1200;  // where device-mode byte 148 is placed
  for (const bool newForm : {true, false}) {
    DevModeBuffer buffer(newForm);
    uint8_t *apart = buffer.base() + kApart;
    // The 515 private bytes move to the new place, and the old place gets a pattern that exposes a
    // read or write there.
    std::memcpy(apart, buffer.devMode() + 148, 515);
    std::memset(buffer.devMode() + 148, 0xEE, 515);
    // The old header is 68 bytes, 80 fewer than 148, so 1120 + 80 and 1200 name the same place.
    buffer.context()->extraOffset = static_cast<int16_t>(newForm ? kApart : kApart - 80);
    // Bit 0 of the 0xEE pattern is clear, so a read from the old place would not see the set bit.
    EXPECT_EQ(buffer.GetInt16(KRVD_ALTERNATE_LAYOUT), 0);  // layoutFlags bit 0 is set
    const KrvdPaperValue paper{0, 0, 13};
    ASSERT_EQ(buffer.SetRecord(KRVD_PAPER, paper), 0);
    // `apart` stands for device-mode byte 148, hence the subtraction from each field's offset.
    EXPECT_EQ(Le(apart + (156 - 148), 2), 2u) << "layoutCode";
    EXPECT_EQ(Le(apart + (274 - 148), 2), 2u) << "layoutCopy";
    // The paper code belongs to the public header, which did not move, so one write reaches both
    // areas.
    EXPECT_EQ(buffer.Get(kodrvapi::kDmPaperSize), 13);
    for (int i = 148; i < 663; ++i) ASSERT_EQ(buffer.devMode()[i], 0xEE) << i;
  }
}

}  // namespace
