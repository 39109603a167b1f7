// minimal_bench.cc: the minimal kernels on the module benchmarks' sizes (a
// 4800-pixel row over 64 rows, random amounts), in output pixels per
// second; bench/ratios.sh reads them beside the module's figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/minimal/minimal_kernels.h"

namespace {

// Times small stand-alone kernels for dithering, table screening, error diffusion, interpolation
// and curves on pseudo-random rows. Each benchmark builds its input and buffers first, then runs
// 64 rows per iteration into a single row of output that is overwritten each time. Kernels with an
// AVX2 form go through two gates before timing: Skip, which ends the run where AVX2 is absent, and
// then Agree, which compares that form with the plain one. The order counts, because Agree already
// executes AVX2 code. All of them report 4800 x 64 pixels per iteration.
constexpr uint32_t kWidth = 4800;
constexpr uint32_t kRows = 64;
// 600 bytes of dots and 8 spare bytes, 608 per plane row.
constexpr size_t kStride = kWidth / 8 + 8;

using Bytes = std::vector<uint8_t>;

Bytes Random(size_t n, uint32_t seed) {
  Bytes bytes(n);
  for (auto &b : bytes) {
    // The multiplication wraps modulo 2^32 by design. The top byte is used because the low bits of
    // such a generator repeat after very short periods; the lowest one merely alternates.
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// Row r of a 16 x 16 matrix holding 1..255 (and one 255 twice) once each.
struct Matrix16 {
  uint8_t rows[16][16];
  Matrix16() {
    // 7 shares no factor with 16, so the 16 values of a row land in 16 different columns. 167 is
    // odd, so i * 167 takes each value modulo 256 once, and the 0 from i = 0 is raised to 1, so no
    // threshold is 0. For i = 17 the cell is row 1, column 7, with value 2839 % 256 = 23.
    for (int i = 0; i < 256; ++i) rows[i / 16][(i * 7) % 16] = static_cast<uint8_t>(std::max((i * 167) % 256, 1));
  }
};
const Matrix16 kMatrix;

void Report(benchmark::State &state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kRows);
}

// True means the run has been marked as skipped and the caller must return at once.
bool Skip(benchmark::State &state, bool avx2) {
  if (avx2 && !minimal::Avx2Runs()) {
    state.SkipWithError("no AVX2 form here");
    return true;
  }
  return false;
}

// The AVX2 forms must give the plain forms' bits; a form that does not is
// not timed. Widths that leave a rest for the plain form are checked too.
template <class Plain, class Avx2>
bool Agree(benchmark::State &state, size_t outBytes, Plain plain, Avx2 avx2) {
  // 4800 is a multiple of 32, while 4795 leaves 27 pixels over and 37 leaves 5, so neither of the
  // last two ends on a 32-pixel step or on a whole output byte.
  for (uint32_t width : {kWidth, 4795u, 37u}) {
    // Both buffers start at zero and are compared in full, so bytes neither form writes count as
    // equal, and a nonzero byte that only one form writes past the row's end shows up as a
    // difference.
    Bytes a(outBytes, 0), b(outBytes, 0);
    plain(width, a.data());
    avx2(width, b.data());
    if (a != b) {
      state.SkipWithError("the AVX2 form differs from the plain form");
      return false;
    }
  }
  return true;
}

void DitherGray(benchmark::State &state, bool avx2) {
  if (Skip(state, avx2)) return;
  const Bytes source = Random(size_t{kWidth} * kRows, 1);
  Bytes plane(kStride);
  // The check uses the first source row and matrix row 3, outside the timed loop; the plain run
  // skips it.
  if (avx2 && !Agree(
                  state, kStride,
                  [&](uint32_t w, uint8_t *out) { minimal::DitherGrayPlain(source.data(), w, kMatrix.rows[3], out); },
                  [&](uint32_t w, uint8_t *out) { minimal::DitherGrayAvx2(source.data(), w, kMatrix.rows[3], out); })) {
    return;
  }
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      const uint8_t *row = source.data() + size_t{y} * kWidth;
      if (avx2) {
        // y & 15 steps through the 16 matrix rows, four times over 64 source rows.
        minimal::DitherGrayAvx2(row, kWidth, kMatrix.rows[y & 15], plane.data());
      } else {
        minimal::DitherGrayPlain(row, kWidth, kMatrix.rows[y & 15], plane.data());
      }
      // Done for each row, because the next row overwrites the same plane and every result has to
      // count as used.
      benchmark::DoNotOptimize(plane.data());
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

void DitherInks(benchmark::State &state, bool avx2) {
  if (Skip(state, avx2)) return;
  const Bytes source = Random(size_t{kWidth} * kRows * 4, 2);
  // Four planes kStride bytes apart, 2432 bytes in all; the kernels get the distance as their last
  // argument.
  Bytes planes(4 * kStride);
  if (avx2 && !Agree(
                  state, 4 * kStride,
                  [&](uint32_t w, uint8_t *out) { minimal::DitherInksPlain(source.data(), w, kMatrix.rows[3], out, kStride); },
                  [&](uint32_t w, uint8_t *out) { minimal::DitherInksAvx2(source.data(), w, kMatrix.rows[3], out, kStride); })) {
    return;
  }
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      const uint8_t *row = source.data() + size_t{y} * kWidth * 4;
      if (avx2) {
        minimal::DitherInksAvx2(row, kWidth, kMatrix.rows[y & 15], planes.data(), kStride);
      } else {
        minimal::DitherInksPlain(row, kWidth, kMatrix.rows[y & 15], planes.data(), kStride);
      }
      benchmark::DoNotOptimize(planes.data());
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

void ScreenRgb(benchmark::State &state, bool avx2) {
  if (Skip(state, avx2)) return;
  const Bytes source = Random(size_t{kWidth} * kRows * 4, 3);
  // The table is random too and is made once, so building it is not timed.
  const Bytes table = Random(minimal::kTableEntries * 4, 4);
  Bytes planes(4 * kStride);
  if (avx2 && !Agree(
                  state, 4 * kStride,
                  [&](uint32_t w, uint8_t *out) {
                    minimal::ScreenRgbPlain(source.data(), w, table.data(), kMatrix.rows[3], out, kStride);
                  },
                  [&](uint32_t w, uint8_t *out) {
                    minimal::ScreenRgbAvx2(source.data(), w, table.data(), kMatrix.rows[3], out, kStride);
                  })) {
    return;
  }
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      const uint8_t *row = source.data() + size_t{y} * kWidth * 4;
      if (avx2) {
        minimal::ScreenRgbAvx2(row, kWidth, table.data(), kMatrix.rows[y & 15], planes.data(), kStride);
      } else {
        minimal::ScreenRgbPlain(row, kWidth, table.data(), kMatrix.rows[y & 15], planes.data(), kStride);
      }
      benchmark::DoNotOptimize(planes.data());
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

void DiffuseGray(benchmark::State &state, minimal::FilterWidth width) {
  const Bytes source = Random(size_t{kWidth} * kRows, 5);
  // Zeroed once and then passed to every row, never cleared between iterations: what the filter
  // leaves after row 63 is there when row 0 comes round again. The margin is added at both ends of
  // the row.
  std::vector<int16_t> cells(kWidth + 2 * minimal::kDiffusionMargin);
  Bytes plane(kStride);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      minimal::DiffuseGrayPlain(width, source.data() + size_t{y} * kWidth, kWidth, kMatrix.rows[y & 15],
                                cells.data(), plane.data());
      benchmark::DoNotOptimize(plane.data());
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

void InterpolateRgb(benchmark::State &state, uint32_t n) {
  const Bytes source = Random(size_t{kWidth} * kRows * 4, 6);
  // size_t{n} makes the whole product size_t; 17 points need 19652 bytes and 32 points 131072.
  const Bytes table = Random(size_t{n} * n * n * 4, 7);
  Bytes out(size_t{kWidth} * 4);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      minimal::InterpolateRgbPlain(source.data() + size_t{y} * kWidth * 4, kWidth, table.data(), n, out.data());
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

void CurvesRgb(benchmark::State &state) {
  const Bytes source = Random(size_t{kWidth} * kRows * 3, 8);
  uint8_t curves[3][256];
  for (int k = 0; k < 3; ++k) {
    // The three curves scale by 2/3, 1 and 4/3, and the mask wraps the last one: v = 255 gives
    // 170, 255 and 340 - 256 = 84.
    for (int v = 0; v < 256; ++v) curves[k][v] = static_cast<uint8_t>((v * (k + 2) / 3) & 0xFF);
  }
  // Three bytes per pixel here, in source and output alike, where the other color kernels read
  // four.
  Bytes out(size_t{kWidth} * 3);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kRows; ++y) {
      minimal::CurvesRgbPlain(source.data() + size_t{y} * kWidth * 3, kWidth, curves, out.data());
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}

}  // namespace

BENCHMARK_CAPTURE(DitherGray, plain, false);
BENCHMARK_CAPTURE(DitherGray, avx2, true);
BENCHMARK_CAPTURE(DitherInks, plain, false);
BENCHMARK_CAPTURE(DitherInks, avx2, true);
BENCHMARK_CAPTURE(ScreenRgb, plain, false);
BENCHMARK_CAPTURE(ScreenRgb, avx2, true);
BENCHMARK_CAPTURE(DiffuseGray, fine, minimal::FilterWidth::kFine);
BENCHMARK_CAPTURE(DiffuseGray, standard, minimal::FilterWidth::kStandard);
BENCHMARK_CAPTURE(DiffuseGray, tall, minimal::FilterWidth::kTall);
BENCHMARK_CAPTURE(InterpolateRgb, grid17, 17u);
BENCHMARK_CAPTURE(InterpolateRgb, grid32, 32u);
BENCHMARK(CurvesRgb);
