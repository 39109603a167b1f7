// cm_translate_bench.cc: color translation through 17- and 32-point tables,
// and a whole color-management object sequence, each beside a memcpy of the
// same source bytes.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "kohalf32.h"
#include "kohalf32/color/lut_interp.h"
#include "tests/testing/halftone_params.h"

namespace {

// Times the color-management object on made-up data: a selection text and a table resource are
// built in memory and fed to a new object, which then translates pixel runs or lends its table to
// a pixel-by-pixel interpolation. Setup stays outside the timed loops except in the object
// sequence, where creating, feeding and deleting the object is the work being measured. Inputs
// come from fixed seeds or formulas, so repeated runs see the same bytes. Each memcpy loop counts
// the same items as the work it is set beside, pixels or grid entries, so the rates compare
// directly.
constexpr int32_t kPixels = 16384;  // 4-byte pixels: the longest run within 16-bit positions

// A color table resource of n points per axis and four channels.
std::vector<uint8_t> ColorTable(int n) {
  // The bytes follow in order: a 76-byte header, three axes of n bytes, n * n * n entries of 4
  // bytes, then n * 5 closing bytes. For n = 17 that is 76 + 51 + 19652 + 85 = 19864 bytes.
  std::vector<uint8_t> r(76, 0);
  r[49] = 100;  // toneWords[0] = 100
  r[51] = 100;  // toneWords[1] = 100
  r[72] = r[73] = r[74] = static_cast<uint8_t>(n);
  r[75] = 4;
  std::vector<uint8_t> axis(n);
  // Rounds 255 * i / (n - 1) to the nearest integer, so an axis runs from 0 to exactly 255. With n
  // = 17, i = 1 gives 526 / 32 = 16 and i = 16 gives 8176 / 32 = 255.
  for (int i = 0; i < n; ++i) axis[i] = static_cast<uint8_t>((510 * i + n - 1) / (2 * (n - 1)));
  for (int k = 0; k < 3; ++k) r.insert(r.end(), axis.begin(), axis.end());
  // Seeded with the grid size, so each size has its own entries but the same ones in every run.
  std::mt19937 rng(n);
  for (int e = 0; e < n * n * n * 4; ++e) r.push_back(static_cast<uint8_t>(rng()));
  for (int j = 0; j < n * 5; ++j) r.push_back(static_cast<uint8_t>(j));
  return r;
}

const std::string kSelection =
    "/\r\nheading\r\n1000 300 Screen A 720 720 Normal 1\r\n/\r\nNone Diffuse Matrix Screen\r\n"
    "5 A\r\nNormal\r\nend\r\n";

DeviceRecord Device() {
  DeviceRecord d{};
  d.selectCode = 5;
  d.selectNumber = 1;
  d.brightness = 10;
  d.contrast = -5;
  d.saturation = 20;
  return d;
}

// Builds a complete object for the table; the caller deletes it.
void *CompleteObject(const std::vector<uint8_t> &table) {
  const DeviceRecord d = Device();
  const HalftoneParams p =
      kohalf_testing::MakeParams({.method = 3, .inputFormat = 3, .colorInput = 1, .maxPixels = 0});
  void *cm = nullptr;
  int32_t next = 0;
  // The object takes the selection text first and the color table second, with next passed through
  // all three calls.
  CmNewThk(&d, nullptr, nullptr, nullptr, &p, nullptr, nullptr, &next, &cm);
  CmSetResourceSizedThk(cm, reinterpret_cast<const uint8_t *>(kSelection.data()),
                        static_cast<uint32_t>(kSelection.size()), &next);
  CmSetResourceSizedThk(cm, table.data(), static_cast<uint32_t>(table.size()), &next);
  return cm;
}

std::vector<uint8_t> RandomPixels() {
  std::vector<uint8_t> pixels(kPixels * 4);
  // The fixed seed gives the whole-run, short-run and reference benchmarks identical pixels.
  std::mt19937 rng(99);
  for (uint8_t &b : pixels) b = static_cast<uint8_t>(rng());
  return pixels;
}

// A smooth image: neighbouring pixels fall in the same tetrahedron mostly.
std::vector<uint8_t> GradientPixels() {
  std::vector<uint8_t> pixels(kPixels * 4);
  for (int i = 0; i < kPixels; ++i) {
    // The run is read as a 128 x 128 image, x = i % 128 and y = i / 128, with bytes 2x, 2y and x +
    // y; none exceeds 254, so nothing wraps. Pixel 300 is x = 44, y = 2 and gets 88, 4, 46. Byte 0
    // stays zero.
    pixels[4 * i + 1] = static_cast<uint8_t>(i % 128 * 2);
    pixels[4 * i + 2] = static_cast<uint8_t>(i / 128 * 2);
    pixels[4 * i + 3] = static_cast<uint8_t>((i % 128 + i / 128));
  }
  return pixels;
}

void BM_CmTranslateColors(benchmark::State &state, int n, bool random) {
  void *cm = CompleteObject(ColorTable(n));
  const std::vector<uint8_t> source = random ? RandomPixels() : GradientPixels();
  std::vector<uint8_t> destination(kPixels * 4);
  for (auto _ : state) {
    CmTranslateColorsThk(cm, kPixels, source.data(), destination.data(), 0, nullptr);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  CmDeleteThk(cm);
}
BENCHMARK_CAPTURE(BM_CmTranslateColors, grid17_random, 17, true);
BENCHMARK_CAPTURE(BM_CmTranslateColors, grid32_random, 32, true);
BENCHMARK_CAPTURE(BM_CmTranslateColors, grid17_gradient, 17, false);
BENCHMARK_CAPTURE(BM_CmTranslateColors, grid32_gradient, 32, false);

// The same random pixels in calls of `run` pixels each (short rows).
void BM_CmTranslateColorsRuns(benchmark::State &state) {
  const int32_t run = static_cast<int32_t>(state.range(0));
  void *cm = CompleteObject(ColorTable(17));
  const std::vector<uint8_t> source = RandomPixels();
  std::vector<uint8_t> destination(kPixels * 4);
  for (auto _ : state) {
    // A run that does not divide kPixels leaves its tail untranslated, and the item count below
    // rounds down in the same way: a run of 100 would give 163 calls and 16300 items. The
    // registered lengths all divide 16384.
    for (int32_t p = 0; p + run <= kPixels; p += run) {
      CmTranslateColorsThk(cm, run, source.data() + 4 * p, destination.data() + 4 * p, 0, nullptr);
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (kPixels / run) * run);
  CmDeleteThk(cm);
}
BENCHMARK(BM_CmTranslateColorsRuns)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(1024);

// The same run through the reference interpolation, one pixel at a time.
void BM_LutInterpolateReference(benchmark::State &state, int n) {
  void *cm = CompleteObject(ColorTable(n));
  // The table is borrowed from the object, so the object must outlive the loop and is deleted only
  // after it.
  const LutBlock &lut = *CmGetLutThk(cm);
  const std::vector<uint8_t> source = RandomPixels();
  std::vector<uint8_t> destination(kPixels * 4);
  for (auto _ : state) {
    for (int32_t p = 0; p < kPixels; ++p) {
      const uint8_t *px = source.data() + 4 * p;
      kohalf::LutInterpolate(lut, px[1], px[2], px[3], destination.data() + 4 * p);
    }
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  CmDeleteThk(cm);
}
BENCHMARK_CAPTURE(BM_LutInterpolateReference, grid17_random, 17);
BENCHMARK_CAPTURE(BM_LutInterpolateReference, grid32_random, 32);

void BM_MemcpyPixels(benchmark::State &state) {
  const std::vector<uint8_t> source = RandomPixels();
  std::vector<uint8_t> destination(kPixels * 4);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MemcpyPixels);

// Creation to -1: selection, load, rebuild through a preview translator,
// ink correction, gray curve; items are grid entries.
void BM_CmObjectSequence(benchmark::State &state, int n) {
  const std::vector<uint8_t> table = ColorTable(n);
  for (auto _ : state) {
    void *cm = CompleteObject(table);
    benchmark::DoNotOptimize(CmGetLutThk(cm)->gridTable);
    CmDeleteThk(cm);
  }
  // One iteration counts 4913 items for n = 17 and 32768 for n = 32.
  state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK_CAPTURE(BM_CmObjectSequence, grid17, 17);
BENCHMARK_CAPTURE(BM_CmObjectSequence, grid32, 32);

void BM_MemcpyColorTable(benchmark::State &state, int n) {
  const std::vector<uint8_t> table = ColorTable(n);
  std::vector<uint8_t> destination(table.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), table.data(), table.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  // The copy covers the whole resource, header and axes included, yet is counted in grid entries
  // to match the object sequence.
  state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK_CAPTURE(BM_MemcpyColorTable, grid17, 17);
BENCHMARK_CAPTURE(BM_MemcpyColorTable, grid32, 32);

}  // namespace
