// hybrid_scenario.h: a fixed run of band calls over rows and segments with
// resources and images generated in code, used both to compare every kernel
// with the reference model and to fingerprint its output planes.
#ifndef KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_SCENARIO_H_
#define KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_SCENARIO_H_

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_reference.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace hybrid_testing {

struct ScenarioConfig {
  const char *name;
  ParamsShape shape;
};

inline constexpr int kScenarioWidth = 300;
inline constexpr int kScenarioStride = 48;  // bytes per plane in the output buffer

// Every kernel, with the switches that change its path.
inline const std::vector<ScenarioConfig> &ScenarioConfigs() {
  static const std::vector<ScenarioConfig> configs = {
      {"single screen", {.method = 3}},
      {"single screen doubled", {.method = 3, .pixelRepeat = 1}},
      {"single two level paired", {.method = 0, .pixelRepeat = -1}},
      {"single standard", {.method = 1}},
      {"single standard wide paired", {.method = 1, .resolutionX = 720, .resolutionY = 360, .pixelRepeat = -1}},
      {"single fine doubled", {.method = 1, .resolutionX = 1440, .resolutionY = 720, .pixelRepeat = 1}},
      {"single tall", {.method = 7, .resolutionX = 360, .resolutionY = 720}},
      {"color screen diffusion", {.method = 3, .variant = 0, .inputFormat = 1, .colorInput = 1}},
      {"color screen diffusion no table", {.method = 3, .variant = 0, .inputFormat = 4, .colorInput = 1}},
      {"color screen diffusion doubled", {.method = 3, .variant = 2, .inputFormat = 1, .colorInput = 1, .pixelRepeat = 1}},
      {"color screen", {.method = 3, .variant = 1, .inputFormat = 1, .colorInput = 1}},
      {"color screen no table doubled", {.method = 3, .variant = 5, .inputFormat = 4, .colorInput = 1, .pixelRepeat = 1}},
      {"two level color", {.method = 0, .inputFormat = 1, .colorInput = 1}},
      {"tall", {.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 360, .resolutionY = 720}},
      {"tall no table doubled", {.method = 1, .inputFormat = 4, .colorInput = 2, .resolutionX = 360, .resolutionY = 720, .pixelRepeat = 1}},
      {"fine", {.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 1440, .resolutionY = 720}},
      {"fine three planes doubled", {.method = 1, .inputFormat = 1, .colorInput = 2, .resolutionX = 1440, .resolutionY = 720, .pixelRepeat = 1}},
      {"fine alternate no table", {.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 1440, .resolutionY = 720}},
      {"fine alternate paired", {.method = 1, .inputFormat = 1, .colorInput = 2, .resolutionX = 1440, .resolutionY = 720, .pixelRepeat = -1}},
      {"standard", {.method = 1, .inputFormat = 1, .colorInput = 1}},
      {"standard three planes wide", {.method = 1, .inputFormat = 1, .colorInput = 2, .resolutionX = 720, .resolutionY = 360}},
      {"standard alternate no table", {.method = 1, .inputFormat = 4, .colorInput = 1}},
      {"standard alternate paired", {.method = 1, .inputFormat = 1, .colorInput = 3, .pixelRepeat = -1}},
  };
  return configs;
}

// One call of the run: row, segment and bit offset.
struct ScenarioCall {
  uint32_t row, startX, count;
  int32_t bitOffset;
};

// Rows 0..17 with one to three segments each (covering the reset on rows 15
// and 16), a skipped row, two segments on row 31, rows 32 and 33, then a new
// page at row 2.
inline std::vector<ScenarioCall> ScenarioCalls() {
  TestRng rng(77);
  std::vector<ScenarioCall> calls;
  auto segments = [&](uint32_t row, int n) {
    uint32_t x = rng.Next() % 40;
    for (int s = 0; s < n && x < kScenarioWidth; ++s) {
      const uint32_t room = kScenarioWidth - x;
      uint32_t count = (s == n - 1 && rng.Next() % 2) ? room : rng.Next() % (room < 140 ? room + 1 : 140);
      if (count > 300) count = 300;
      calls.push_back({row, x, count, static_cast<int32_t>(rng.Next() % 8)});
      x += count + rng.Next() % 30;
    }
  };
  for (uint32_t row = 0; row < 18; ++row) segments(row, 1 + static_cast<int>(row % 3));
  segments(20, 2);
  calls.push_back({31, 0, 100, 0});
  calls.push_back({31, 200, 99, 3});
  calls.push_back({32, 10, 51, 1});
  segments(33, 3);
  segments(2, 2);
  calls.push_back({3, 0, kScenarioWidth, 0});
  calls.push_back({4, 0, 1, 6});
  calls.push_back({4, 1, 0, 5});
  return calls;
}

// Source pixels with runs (pairs that agree), blank and zero pixels.
inline std::vector<uint8_t> ScenarioSource(TestRng &rng, bool color, uint32_t bytes) {
  std::vector<uint8_t> out(bytes);
  const uint32_t step = color ? 4 : 1;
  for (uint32_t i = 0; i < bytes; i += step) {
    const uint32_t kind = rng.Next() % 10;
    for (uint32_t k = 0; k < step; ++k) {
      uint8_t value = rng.Byte();
      if (kind == 0) value = 255;                                      // blank
      else if (kind == 1) value = 0;                                   // full table ink / zero level
      else if (kind <= 4 && i >= step) value = out[i - step + k];      // a run
      else if (kind == 5) value = static_cast<uint8_t>(value & 0x0F);  // light
      out[i + k] = value;
    }
  }
  return out;
}

// A 9-point table with many zero and light amounts.
inline TestLut ScenarioLut(uint64_t start) {
  TestRng rng(start);
  TestLut lut(9, 4, [&](int, int, int, int) {
    const uint32_t kind = rng.Next() % 8;
    if (kind == 0 || kind == 1) return uint8_t{0};
    if (kind == 2) return static_cast<uint8_t>(rng.Next() % 32);
    return rng.Byte();
  });
  for (int i = 0; i < 256; ++i) lut.block.grayToLastChannel[i] = static_cast<uint8_t>(i < 4 ? 0 : i - (i >> 3));
  return lut;
}

// Runs the calls on a fresh engine; compares every call with the reference
// when `compare` is set; returns FNV-1a over every output buffer in turn.
inline uint64_t RunScenario(const ScenarioConfig &config, bool compare) {
  ParamsShape shape = config.shape;
  shape.maxPixels = kScenarioWidth;
  TestLut lut = ScenarioLut(1234);
  lut.block.gridTable = lut.grid.data();
  lut.block.gridTableHandle = lut.grid.data();
  HybridEngine engine;
  const Bytes matrix = RandomMatrix(64, 16, 99, 64 * 16 + 8);
  EXPECT_EQ(engine.Setup(MakeParams(shape), &lut.block, matrix), 0);
  if (engine.h == nullptr || engine.h->ready == 0) return 0;
  RefState ref(kScenarioWidth);
  const bool color = shape.colorInput != 0;
  TestRng rng(4242);
  uint64_t hash = 14695981039346656037ULL;
  int callIndex = 0;
  for (const ScenarioCall &call : ScenarioCalls()) {
    SCOPED_TRACE(::testing::Message() << config.name << ": call " << callIndex << " row " << call.row
                                      << " x " << call.startX << " count " << call.count);
    const uint32_t sourcePixels = shape.pixelRepeat == 1 ? (call.count + 1) / 2 : call.count;
    const uint32_t sourceBytes = (color ? 4 : (shape.pixelRepeat == -1 ? 2 : 1)) * sourcePixels + 8;
    const std::vector<uint8_t> source = ScenarioSource(rng, color, sourceBytes);
    std::vector<uint8_t> planes(4 * kScenarioStride);
    for (auto &b : planes) b = rng.Byte();
    std::vector<uint8_t> expected = planes;
    EXPECT_EQ(engine.Band(source.data(), planes.data(), kScenarioStride, call.bitOffset, call.count,
                          call.startX, call.row), 0);
    hash = Fnv1a(planes.data(), planes.size(), hash);
    if (compare) {
      RefBand(*engine.h, ref, {source.data(), expected.data(), kScenarioStride, call.bitOffset, call.count,
                               call.startX, call.row});
      EXPECT_EQ(planes, expected);
      const int lines = engine.h->kernel >= kohalf::HybridKernel::kTall &&
                                engine.h->kernel <= kohalf::HybridKernel::kStandard
                            ? 3
                            : engine.h->errorLineCount;
      for (int k = 0; k < lines; ++k) {
        const int16_t *got = engine.Line(k) - 30;
        EXPECT_EQ(std::vector<int16_t>(got, got + kScenarioWidth + 60), ref.lines[k]) << "line " << k;
      }
      if (lines > 0) {
        EXPECT_EQ(static_cast<uint32_t>(engine.h->lastEnd), ref.lastEnd);
      }
      EXPECT_EQ(static_cast<uint32_t>(engine.h->lastRow), call.row);
    }
    ++callIndex;
    // The first diverging call says most; the fingerprint always covers the
    // whole run.
    if (compare && ::testing::Test::HasFailure()) break;
  }
  return hash;
}

}  // namespace hybrid_testing

#endif  // KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_SCENARIO_H_
