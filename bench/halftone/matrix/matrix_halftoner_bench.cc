// matrix_halftoner_bench.cc: color preparation and each kernel of the
// matrix halftoner on a 4800-pixel row over 64 rows, in output pixels per
// second, beside a memcpy of the same source bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "kohalf32.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/halftone/matrix/matrix_color_prep.h"
#include "kohalf32/halftone/matrix/matrix_halftoner.h"
#include "kohalf32/halftone/matrix/matrix_object.h"
#include "tests/testing/halftone_params.h"

namespace {

constexpr uint32_t kWidth = 4800;
constexpr uint32_t kRows = 64;
constexpr int32_t kPlaneBytes = kWidth / 8 + 1;

using Bytes = std::vector<uint8_t>;

Bytes Matrix(int w, int h, int multiplier) {
  Bytes bytes{static_cast<uint8_t>(w == 256 ? 255 : w), static_cast<uint8_t>(h == 256 ? 255 : h)};
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) bytes.push_back(static_cast<uint8_t>((r * w + c) * multiplier % 251 + 2));
  }
  return bytes;
}

// A ready engine with kernel `type`, its source rows and planes.
struct Bench {
  LutBlock lut{};
  void *object = nullptr;
  int32_t next = 0;
  int bytesPerPixel = 4;
  Bytes source;
  Bytes planes = Bytes(4 * kPlaneBytes);

  // `smooth`: horizontal and vertical ramps in place of random bytes.
  Bench(int32_t type, int32_t inputFormat, int32_t colorInput, bool smooth = false) {
    lut.channelCount = 4;
    lut.gridCount1 = lut.gridCount2 = lut.gridCount3 = 2;
    lut.axis1[1] = lut.axis2[1] = lut.axis3[1] = 255;
    lut.gridTableHandle = kohalf::MemAlloc(32, true);
    lut.gridTable = static_cast<uint8_t *>(lut.gridTableHandle);
    for (int i = 0; i < 8; ++i) {
      for (int k = 0; k < 4; ++k) lut.gridTable[i * 4 + k] = static_cast<uint8_t>((i >> (k % 3) & 1) ? 0 : 255 - 40 * k);
    }
    lut.engineWords[0] = 200;
    lut.engineWords[2] = 300;
    lut.firstHalftoneResourceId = 5;
    const HalftoneParams params = kohalf_testing::MakeParams(
        {.method = 2, .inputFormat = inputFormat, .colorInput = colorInput, .maxPixels = kWidth});
    if (kohalf::MatrixHalftonerNew(&params, &lut, nullptr, &next, &object) != 0) std::abort();
    const std::string text = "H \r\n5 " + std::to_string(type) + " 301 302 303 0 \r\nEND \r\n";
    Feed(Bytes(text.begin(), text.end()));
    Feed(Matrix(64, 64, 97));
    Feed(Matrix(16, 16, 31));
    Feed(Matrix(256, 256, 89));
    bytesPerPixel = inputFormat == 0 ? 1 : (inputFormat == 1 || inputFormat == 2) ? 3 : 4;
    source.resize(static_cast<size_t>(kWidth) * kRows * bytesPerPixel);
    uint32_t x = 12345;
    for (size_t i = 0; i < source.size(); ++i) {
      x = x * 1103515245u + 12345u;
      const size_t pixel = i / bytesPerPixel;
      const size_t column = pixel % kWidth;
      const size_t row = pixel / kWidth;
      source[i] = smooth ? static_cast<uint8_t>(column * (1 + i % bytesPerPixel) / 19 + row)
                         : static_cast<uint8_t>(x >> 24);
    }
  }
  ~Bench() {
    (void)kohalf::MatrixHalftonerDelete(object);
    (void)kohalf::MemFree(lut.gridTableHandle);
  }
  void Feed(const Bytes &bytes) {
    if (kohalf::MatrixHalftonerSetResource(
            object, kohalf::ByteReader::Bounded(bytes.data(), static_cast<uint32_t>(bytes.size())),
            &next) != 0) {
      std::abort();
    }
  }
  kohalf::BandArgs Args(uint32_t row) {
    return {source.data() + static_cast<size_t>(row) * kWidth * bytesPerPixel, planes.data(),
            kPlaneBytes, 0, kWidth, 0, 0, row, 0, nullptr};
  }
};

void Report(benchmark::State &state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kRows);
}

// A whole band call: color preparation when the input format asks for it,
// then the kernel.
void BandCall(benchmark::State &state, int32_t type, int32_t inputFormat, int32_t colorInput,
              bool smooth = false) {
  Bench bench(type, inputFormat, colorInput, smooth);
  for (auto _ : state) {
    for (uint32_t row = 0; row < kRows; ++row) {
      if (kohalf::MatrixHalftonerBand(bench.object, bench.Args(row)) != 0) std::abort();
    }
    benchmark::DoNotOptimize(bench.planes.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}

void BM_ColorPreparation(benchmark::State &state) {
  Bench bench(2, 3, 1);
  (void)kohalf::MatrixHalftonerBand(bench.object, bench.Args(0));  // locks the buffers
  auto &h = *static_cast<kohalf::MatrixHalftoner *>(bench.object);
  for (auto _ : state) {
    for (uint32_t row = 0; row < kRows; ++row) kohalf::MatrixPrepareColors(h, bench.Args(row));
    benchmark::DoNotOptimize(h.bandBuffer);
    benchmark::ClobberMemory();
  }
  Report(state);
}

// memcpy of the same source bytes per row: bytesPerPixel 4 and 1.
void Memcpy(benchmark::State &state, int bytesPerPixel) {
  const size_t rowBytes = static_cast<size_t>(kWidth) * bytesPerPixel;
  Bytes source(rowBytes * kRows, 7);
  Bytes target(rowBytes);
  for (auto _ : state) {
    for (uint32_t row = 0; row < kRows; ++row) {
      std::memcpy(target.data(), source.data() + row * rowBytes, rowBytes);
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
    }
  }
  Report(state);
}

}  // namespace

BENCHMARK_CAPTURE(Memcpy, source_4_bytes, 4);
BENCHMARK_CAPTURE(Memcpy, source_1_byte, 1);
BENCHMARK(BM_ColorPreparation);
// Kernels on ink entries read straight from the source (inputFormat 4) or
// on one level per pixel (inputFormat 0).
BENCHMARK_CAPTURE(BandCall, PaletteKernel, 0, 4, 1);
BENCHMARK_CAPTURE(BandCall, CommonBlackKernel, 1, 4, 1);
BENCHMARK_CAPTURE(BandCall, BlackFirstKernel, 2, 4, 1);
BENCHMARK_CAPTURE(BandCall, CoverageKernel, 3, 4, 1);
BENCHMARK_CAPTURE(BandCall, LightCoverageKernel, 5, 4, 1);
BENCHMARK_CAPTURE(BandCall, StackingKernel, 6, 4, 1);
BENCHMARK_CAPTURE(BandCall, GrayKernel, 9, 0, 0);
BENCHMARK_CAPTURE(BandCall, BilevelKernel, 10, 0, 1);
// Color preparation and a kernel together, as a color band call runs.
BENCHMARK_CAPTURE(BandCall, ColorBand_CommonBlack, 1, 3, 1);
BENCHMARK_CAPTURE(BandCall, ColorBand_BlackFirst, 2, 3, 1);
BENCHMARK_CAPTURE(BandCall, ColorBand_Coverage, 3, 3, 1);
BENCHMARK_CAPTURE(BandCall, ColorBand_LightCoverage, 5, 3, 1);
BENCHMARK_CAPTURE(BandCall, ColorBand_Stacking, 6, 3, 1);
// The same on smooth ramps, closer to real pages than random bytes.
BENCHMARK_CAPTURE(BandCall, ColorBand_BlackFirst_Smooth, 2, 3, 1, true);
BENCHMARK_CAPTURE(BandCall, ColorBand_Stacking_Smooth, 6, 3, 1, true);
BENCHMARK_CAPTURE(BandCall, LightCoverageKernel_Smooth, 5, 4, 1, true);
