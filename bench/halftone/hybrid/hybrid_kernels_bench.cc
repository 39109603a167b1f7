// hybrid_kernels_bench.cc: every kernel family of the hybrid halftoner on a
// 4800-pixel row over 64 rows, in output pixels per second, beside a memcpy
// of the same source bytes and, for single-plane screening, a minimal AVX2
// ordered dither of the same rows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "bench/minimal/minimal_kernels.h"
#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"
#include "kohalf32/entry/forms.h"
#include "kohalf32/halftone/band_args.h"
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"
#include "tests/testing/halftone_params.h"

namespace {

// Measures the hybrid halftoner by building one complete object per benchmark and pushing the same
// 64 source rows through it, one band call per row, for as long as the timer asks. Setup makes the
// ink table, feeds the resources and fills the source; RunKernel times the band calls and reports
// a failed setup or call as a skipped benchmark. The copy and the small ordered dither count 4800
// x 64 output pixels per iteration too, so their rates share one scale with the kernels. The
// registrations at the end choose a kernel through the parameters, and in places through the
// matrix side or the source pattern.
constexpr uint32_t kWidth = 4800;
constexpr uint32_t kRows = 64;
// 4800 pixels at one bit each take 600 bytes; with 8 spare bytes a plane row is 608.
constexpr int32_t kStride = kWidth / 8 + 8;

// An xorshift64* generator: the state must not be zero, since the shifts would then keep it at
// zero forever. Next returns the high half of the product.
struct Rng {
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 2685821657736338717ULL) >> 32);
  }
};

// Writes each value as two bytes, low byte first, keeping only its low 16 bits: 1031 becomes 07 04
// and -1 becomes FF FF.
std::vector<uint8_t> Le16(const std::vector<int> &values) {
  std::vector<uint8_t> out;
  for (int v : values) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

// A halftoner over a 17-point ink table (inks falling with the components,
// black from their minimum), a side x side matrix (64 unless told) holding
// each value once, and a smooth image with noise, 64 rows of it.
struct Setup {
  // lut.gridTable points into this vector, so the vector must not grow once the pointer is set,
  // and a Setup must not be copied, because the copy's table would still point into the original
  // and both would delete one halftoner.
  std::vector<uint8_t> grid;
  LutBlock lut{};
  void *halftoner = nullptr;
  std::vector<uint8_t> source;
  std::vector<uint8_t> planes;
  uint32_t sourceStride = 0;

  // `pairedSource`: every odd pixel a copy of the even one before it (a
  // source drawn at half the width), so that no pair of pixels differs.
  explicit Setup(const HalftoneParams &params, int side = 64, bool pairedSource = false) {
    const int n = 17;
    lut.channelCount = 4;
    lut.toneWords[0] = 250;
    lut.toneWords[1] = 100;
    lut.gridCount1 = lut.gridCount2 = lut.gridCount3 = n;
    for (int i = 0; i < n; ++i) lut.axis1[i] = lut.axis2[i] = lut.axis3[i] = static_cast<uint8_t>((i * 255 + 8) / 16);
    for (int i = 0; i < 256; ++i) lut.grayToLastChannel[i] = static_cast<uint8_t>(i);
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        for (int c = 0; c < n; ++c) {
          // The last component varies fastest, so entry (a, b, c) starts at byte 4 * ((a * 17 + b)
          // * 17 + c). Half of the black is taken off each ink, which cannot go negative because
          // black is their minimum. Entry (0, 0, 0) has inks of 255 and black 255 and stores 128,
          // 128, 128, 255; entry (16, 0, 0) stores 0, 255, 255, 0.
          const int inks[3] = {255 - lut.axis1[a], 255 - lut.axis1[b], 255 - lut.axis1[c]};
          const int black = std::min(inks[0], std::min(inks[1], inks[2]));
          for (int k = 0; k < 3; ++k) grid.push_back(static_cast<uint8_t>(inks[k] - black / 2));
          grid.push_back(static_cast<uint8_t>(black));
        }
    lut.gridTable = grid.data();
    lut.gridTableHandle = grid.data();
    lut.firstHalftoneResourceId = 1;

    int32_t next = 0;
    // An early return here or in the resource loop leaves source empty, which is how RunKernel
    // recognises a failed setup. The destructor still runs and deletes a halftoner that was
    // created.
    if (kohalf::HybridHalftonerNew(&params, &lut, nullptr, &next, &halftoner) != 0) return;
    std::vector<uint8_t> ids = Le16({10, 20, 30, -1});
    std::vector<uint8_t> points = Le16({32});
    // A count of 32, then 32 values spread evenly from 0 to 255 with rounding: i = 1 gives 270 /
    // 31 = 8.
    for (int i = 0; i < 32; ++i) points.push_back(static_cast<uint8_t>((i * 255 + 15) / 31));
    // Each side is stored in one byte, so side must not exceed 255.
    std::vector<uint8_t> matrix = {static_cast<uint8_t>(side), static_cast<uint8_t>(side), 2, 0};
    const int cellCount = side * side;
    std::vector<int> values(cellCount);
    // 1031 is prime and shares no factor with the cell count, so every value from 0 to cellCount -
    // 1 comes up exactly once, in scattered order. For a side of 64, i = 0 gives 7, i = 1 gives
    // 1038 and i = 4 wraps from 4131 to 35.
    for (int i = 0; i < cellCount; ++i) values[i] = (i * 1031 + 7) % cellCount;
    const std::vector<uint8_t> cells = Le16(values);
    matrix.insert(matrix.end(), cells.begin(), cells.end());
    // The order matters, as next is carried from one call to the following one: ids, then points,
    // then matrix.
    for (const auto *resource : {&ids, &points, &matrix}) {
      if (kohalf::HybridHalftonerSetResource(
              halftoner, kohalf::ByteReader::Bounded(resource->data(), static_cast<uint32_t>(resource->size())),
              &next) != 0) {
        return;
      }
    }

    const bool color = params.colorInput != 0;
    // Color sources use 4 bytes per pixel whatever pixelRepeat says; a gray source uses 2 when it
    // is -1 and otherwise 1. With pixelRepeat 1 the source holds 2400 pixels for 4800 of output,
    // so a color row shrinks from 19200 to 9600 bytes.
    const uint32_t perPixel = color ? 4 : (params.pixelRepeat == -1 ? 2 : 1);
    const uint32_t pixels = params.pixelRepeat == 1 ? (kWidth + 1) / 2 : kWidth;
    sourceStride = perPixel * pixels;
    source.resize(static_cast<size_t>(sourceStride) * kRows);
    Rng rng;
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t i = 0; i < pixels; ++i) {
        uint8_t *px = source.data() + y * sourceStride + i * perPixel;
        for (uint32_t k = 0; k < perPixel; ++k) {
          // Channel k ramps k + 1 times across the row and starts 2 higher on each row, wrapping
          // at 256. For i = 2400 of 4800, k = 1 and y = 3 this is 255 + 6 = 261, hence 5. Noise of
          // -4 to 4 is added after the wrap and clamped, so it cannot wrap again.
          const int smooth = static_cast<int>((i * (k + 1) * 255) / pixels + y * 2) & 0xFF;
          const int noise = static_cast<int>(rng.Next() % 9) - 4;
          px[k] = static_cast<uint8_t>(std::clamp(smooth + noise, 0, 255));
        }
      }
    }
    if (pairedSource) {
      for (uint32_t y = 0; y < kRows; ++y) {
        uint8_t *row = source.data() + y * sourceStride;
        for (uint32_t i = 1; i < pixels; i += 2) std::memcpy(row + i * perPixel, row + (i - 1) * perPixel, perPixel);
      }
    }
    // Room for one row of four planes; every band call is handed the same buffer.
    planes.resize(4 * kStride);
  }
  ~Setup() {
    if (halftoner != nullptr) (void)kohalf::HybridHalftonerDelete(halftoner);
  }
};

void RunKernel(benchmark::State &state, const HalftoneParams &params, int side = 64, bool pairedSource = false) {
  Setup setup(params, side, pairedSource);
  if (setup.halftoner == nullptr || setup.source.empty()) {
    state.SkipWithError("setup failed");
    return;
  }
  uint32_t row = 0;
  for (auto _ : state) {
    // y goes back to 0 with each iteration while row keeps counting, so the halftoner sees one
    // long run of consecutive rows: the second iteration sends source row 0 as row 64.
    for (uint32_t y = 0; y < kRows; ++y, ++row) {
      const kohalf::BandArgs args{setup.source.data() + y * setup.sourceStride, setup.planes.data(), kStride, 0,
                                  kWidth, 0, 0, row, 0, nullptr};
      if (kohalf::HybridHalftonerBand(setup.halftoner, args) != 0) {
        state.SkipWithError("band call failed");
        // SkipWithError only marks the run, so the loop has to be left by hand; Setup's destructor
        // then deletes the halftoner.
        return;
      }
    }
    benchmark::DoNotOptimize(setup.planes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kRows);
}

// The same source bytes copied, for scale: items are still output pixels.
void RunCopy(benchmark::State &state, uint32_t bytesPerPixel) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * bytesPerPixel * kRows, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kRows);
}

// A gray row against a 16 x 16 byte threshold matrix, the same 64 source
// rows and output as single_screening.
void RunMinimalDither(benchmark::State &state) {
  // This test has to come before the kernel call, since AVX2 instructions fault on a processor
  // that lacks them.
  if (!minimal::Avx2Runs()) {
    state.SkipWithError("no AVX2 form here");
    return;
  }
  uint8_t matrix[16][16];
  // 97 is odd, so the 256 cells hold each byte value once: i = 0 gives 13 and i = 3 gives 304 -
  // 256 = 48.
  for (int i = 0; i < 256; ++i) matrix[i / 16][i % 16] = static_cast<uint8_t>((i * 97 + 13) % 256);
  std::vector<uint8_t> source(static_cast<size_t>(kWidth) * kRows);
  Rng rng;
  for (auto &byte : source) byte = static_cast<uint8_t>(rng.Next());
  std::vector<uint8_t> plane(kStride);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      minimal::DitherGrayAvx2(source.data() + y * kWidth, kWidth, matrix[y % 16], plane.data());
    }
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kRows);
}

}  // namespace

using kohalf_testing::MakeParams;

BENCHMARK(RunMinimalDither)->Name("minimal_avx2_ordered_dither");
BENCHMARK_CAPTURE(RunCopy, memcpy_1_byte_source, 1u);
BENCHMARK_CAPTURE(RunCopy, memcpy_4_byte_source, 4u);
// The designated initializers must keep the order in which the fields are declared, so a new field
// goes in at its own place and not simply at the end.
BENCHMARK_CAPTURE(RunKernel, single_screening, MakeParams({.method = 3, .maxPixels = kWidth}));
// The shape of the minimal ordered dither: a 16 x 16 matrix.
BENCHMARK_CAPTURE(RunKernel, single_screening_16x16, MakeParams({.method = 3, .maxPixels = kWidth}), 16);
BENCHMARK_CAPTURE(RunKernel, color_screening_diffusion,
    MakeParams({.method = 3, .inputFormat = 1, .colorInput = 1, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, color_screening,
    MakeParams({.method = 3, .variant = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = kWidth}));
// Same parameters as color_screening, so a difference in rate comes from the source alone. The 64
// is written out because pairedSource follows side.
BENCHMARK_CAPTURE(RunKernel, color_screening_paired_source,
    MakeParams({.method = 3, .variant = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = kWidth}), 64, true);
// Reads 2400 source pixels per row but is still counted as 4800 output pixels.
BENCHMARK_CAPTURE(RunKernel, color_screening_doubled,
    MakeParams({.method = 3, .variant = 1, .inputFormat = 1, .colorInput = 1, .pixelRepeat = 1,
                .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, color_screening_no_table,
    MakeParams({.method = 3, .variant = 1, .inputFormat = 4, .colorInput = 1, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, two_level_color,
    MakeParams({.method = 0, .variant = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, single_diffusion_standard, MakeParams({.method = 1, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, single_diffusion_fine,
    MakeParams({.method = 1, .resolutionX = 1440, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, single_diffusion_tall,
    MakeParams({.method = 1, .resolutionX = 360, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, color_table_standard,
    MakeParams({.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, color_table_fine,
    MakeParams({.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 1440, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, color_table_tall,
    MakeParams({.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 360, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, color_table_standard_alternate,
    MakeParams({.method = 1, .inputFormat = 1, .colorInput = 1, .pixelRepeat = -1, .maxPixels = kWidth}));
BENCHMARK_CAPTURE(RunKernel, color_table_fine_alternate_no_table,
    MakeParams({.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 1440, .maxPixels = kWidth}));
