// print_system_test.cc: the printing-interface layer through its five calls:
// the built-in simulated driver's answers, and installing another driver.
#include <array>
#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"
#include "printsys.h"

namespace {

// Just enough of a device mode for the driver: the header fields it reads.
struct DevMode {
  std::array<uint8_t, 663> bytes{};
  DevMode(int16_t width, int16_t length, int16_t orientation, int16_t dpiX, int16_t dpiY) {
    Put(50, width);
    Put(48, length);
    Put(44, orientation);
    Put(58, dpiX);
    Put(64, dpiY);
  }
  void Put(int offset, int16_t value) { std::memcpy(bytes.data() + offset, &value, 2); }
  const uint8_t *data() const { return bytes.data(); }
};

TEST(SimulatedDriver, Capabilities) {
  const DevMode a4(2100, 2970, 1, 360, 360);
  EXPECT_EQ(DeviceCapabilitiesA("KORVO RQ-517V", "LPT1:", 18, nullptr, a4.data()), 99);
  EXPECT_EQ(DeviceCapabilitiesA("any", "", 5, nullptr, nullptr), (11000 << 16) | 2160);
  EXPECT_EQ(DeviceCapabilitiesA("any", "", 4, nullptr, nullptr), (1270 << 16) | 890);
  EXPECT_EQ(DeviceCapabilitiesA("any", "", 6, nullptr, nullptr), 1);
  std::array<int16_t, 2> bins = {-5, -5};
  EXPECT_EQ(DeviceCapabilitiesA("any", "", 6, bins.data(), nullptr), 1);
  EXPECT_EQ(bins, (std::array<int16_t, 2>{7, -5}));
  for (const uint16_t unknown : {0, 1, 2, 3, 7, 17, 19, 0xFFFF}) {
    EXPECT_EQ(DeviceCapabilitiesA("any", "", unknown, nullptr, nullptr), -1) << unknown;
  }
}

TEST(SimulatedDriver, MetricsAndEscapes) {
  struct Case {
    DevMode devMode;
    int32_t dpiX, dpiY, pageX, pageY, left, top, printableX, printableY;
  };
  // (v * dpi + 127) / 254 dots: A4 at 360 dpi is 2976 by 4209, the margins 43
  // and (bottom) 198; at 720 dpi 5953 by 8419, 85 and 397.
  const Case cases[] = {
      {DevMode(2100, 2970, 1, 360, 360), 360, 360, 2976, 4209, 43, 43, 2890, 3968},
      {DevMode(2100, 2970, 2, 360, 360), 360, 360, 4209, 2976, 43, 43, 4123, 2735},
      {DevMode(2100, 2970, 1, 720, 360), 720, 360, 5953, 4209, 85, 43, 5783, 3968},
      {DevMode(2100, 2970, 1, 0, -4), 360, 360, 2976, 4209, 43, 43, 2890, 3968},
      {DevMode(2100, 2970, 1, 720, 720), 720, 720, 5953, 8419, 85, 85, 5783, 7937},
  };
  for (const Case &c : cases) {
    void *ic = CreateICA("KORVO517", "KORVO RQ-517V", "LPT1:", c.devMode.data());
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(GetDeviceCaps(ic, 88), c.dpiX);
    EXPECT_EQ(GetDeviceCaps(ic, 90), c.dpiY);
    EXPECT_EQ(GetDeviceCaps(ic, 8), c.printableX);
    EXPECT_EQ(GetDeviceCaps(ic, 10), c.printableY);
    EXPECT_EQ(GetDeviceCaps(ic, 0), 0);
    int32_t point[3] = {-1, -1, -5};
    EXPECT_EQ(Escape(ic, 12, 0, nullptr, point), 1);
    EXPECT_EQ(point[0], c.pageX);
    EXPECT_EQ(point[1], c.pageY);
    EXPECT_EQ(point[2], -5);
    EXPECT_EQ(Escape(ic, 13, 0, nullptr, point), 1);
    EXPECT_EQ(point[0], c.left);
    EXPECT_EQ(point[1], c.top);
    EXPECT_EQ(Escape(ic, 14, 0, nullptr, point), 0);
    EXPECT_EQ(Escape(ic, 12, 0, nullptr, nullptr), 0);
    EXPECT_EQ(DeleteDC(ic), 1);
  }
}

TEST(SimulatedDriver, NoDeviceMode) {
  void *ic = CreateICA("KORVO517", "KORVO RQ-517V", "LPT1:", nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, 88), 360);
  EXPECT_EQ(GetDeviceCaps(ic, 8), 0);
  int32_t point[2] = {0, 0};
  EXPECT_EQ(Escape(ic, 12, 0, nullptr, point), 0);
  EXPECT_EQ(DeleteDC(ic), 1);
}

TEST(PrintSystem, NullContexts) {
  EXPECT_EQ(GetDeviceCaps(nullptr, 88), 0);
  int32_t point[2];
  EXPECT_EQ(Escape(nullptr, 12, 0, nullptr, point), -1);
  EXPECT_EQ(DeleteDC(nullptr), 0);
}

// A driver that answers 42 to everything and cannot be opened on "closed".
int32_t AnswerCapabilities(void *self, const char *, const char *, uint16_t, void *, const uint8_t *) {
  ++*static_cast<int *>(self);
  return 42;
}
int32_t AnswerOpen(void *self, const char *, const char *device, const char *, const uint8_t *) {
  ++*static_cast<int *>(self);
  return std::strcmp(device, "closed") == 0 ? 0 : 1;
}
int32_t AnswerMetric(void *, const uint8_t *, int32_t) { return 42; }
int32_t AnswerEscape(void *, const uint8_t *, int32_t, void *) { return 42; }

TEST(PrintSystem, InstallingADriver) {
  int calls = 0;
  const PrintDriver answering = {&calls, AnswerCapabilities, AnswerOpen, AnswerMetric, AnswerEscape};
  const PrintDriver *builtIn = PrintSysInstallDriver(&answering);
  ASSERT_NE(builtIn, nullptr);
  void *builtInContext = nullptr;
  EXPECT_EQ(DeviceCapabilitiesA("d", "p", 18, nullptr, nullptr), 42);
  EXPECT_EQ(CreateICA("m", "closed", "p", nullptr), nullptr);
  void *ic = CreateICA("m", "open", "p", nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(calls, 3);
  // Installing NULL puts the built-in driver back and returns ours; a context
  // stays with the driver that opened it.
  EXPECT_EQ(PrintSysInstallDriver(nullptr), &answering);
  EXPECT_EQ(GetDeviceCaps(ic, 88), 42);
  EXPECT_EQ(DeleteDC(ic), 1);
  EXPECT_EQ(DeviceCapabilitiesA("d", "p", 18, nullptr, nullptr), 99);
  builtInContext = CreateICA("m", "closed", "p", nullptr);
  EXPECT_NE(builtInContext, nullptr) << "the built-in driver opens any device";
  DeleteDC(builtInContext);
  // The built-in driver's record can be installed like any other.
  EXPECT_EQ(PrintSysInstallDriver(builtIn), builtIn);
  EXPECT_EQ(builtIn->capabilities(builtIn->self, "d", "p", 18, nullptr, nullptr), 99);
}

}  // namespace
