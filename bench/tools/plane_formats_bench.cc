// plane_formats_bench.cc: writing dot planes (PNG at each deflate setting,
// PBM, Group 4 TIFF) and counting the proof, on planes of the two kinds a
// page gives: a screen (periodic) and error diffusion (noise), 4800 x 4800
// dots of a gray ramp. Reports Mpixel/s of dots and the file's size as
// bytes per 1000 dots.
#include <unistd.h>
#include <zlib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "tools/kohalf/plane_writers.h"
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/png_stream.h"
#include "tools/kohalf/proof_stream.h"

namespace {

using kohalf_tools::DotPlanes;

// Times PNG, PBM and TIFF writing and proof making on synthetic or loaded dot planes. Plane()
// holds the one-plane inputs for the whole process, while the benchmarks that need four inks keep
// their own static sets; all are made before the timed loop starts. The file benchmarks write one
// per-process path again in each iteration, then measure the last file and remove it.
// BM_MakeProof, BM_ProofStream and BM_MakeProofBefore take the same arguments, so their rates can
// be compared directly.
constexpr int kSize = 4800;

// A ramp left to right, darker downwards, as 0..255 darkness.
int Darkness(int x, int y) { return (x * 255 / kSize + y * 64 / kSize) % 256; }

// Set bits are ink. Plane k shifts the tone by 40 * k and the matrix by k rows and 3 * k columns,
// so that the planes differ and overprints of many kinds occur.
DotPlanes Screened(int count) {
  static const int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
                                   {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                   {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                   {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  DotPlanes p = DotPlanes::Make(kSize, kSize, count);
  for (int k = 0; k < count; ++k) {
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int d = (Darkness(x, y) + 40 * k) % 256;
        // The matrix values 0..63 become thresholds 2..254, so darkness 0 prints nothing and 255
        // prints solid. Darkness 130 passes the values 0..31, half of the dots. Bits are only ever
        // set, so the planes must start out blank.
        if (d > kBayer[(y + k) & 7][(x + 3 * k) & 7] * 4 + 2) p.Row(k, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  return p;
}

// Floyd-Steinberg diffusion, every row left to right, with the same tone shift per plane as
// Screened.
DotPlanes Diffused(int count) {
  DotPlanes p = DotPlanes::Make(kSize, kSize, count);
  // Column x lives at index x + 1. The spare cell at each end takes the error pushed past the
  // row's edges, which is then never read.
  std::vector<int> error(kSize + 2), next(kSize + 2);
  for (int k = 0; k < count; ++k) {
    // Each plane starts without the error left by the one before.
    std::fill(error.begin(), error.end(), 0);
    for (int y = 0; y < kSize; ++y) {
      std::fill(next.begin(), next.end(), 0);
      for (int x = 0; x < kSize; ++x) {
        // Works in 16ths of a level to keep fractions of the error. Darkness 100 gives 1600, below
        // 2048, so no dot falls and 700, 300, 500 and 100 go to the right, lower left, below and
        // lower right.
        const int v = (Darkness(x, y) + 40 * k) % 256 * 16 + error[x + 1];
        const int out = v >= 128 * 16 ? 255 * 16 : 0;
        if (out != 0) p.Row(k, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        const int e = v - out;
        error[x + 2] += e * 7 / 16;
        next[x] += e * 3 / 16;
        next[x + 1] += e * 5 / 16;
        next[x + 2] += e / 16;
      }
      // The row below becomes the current one; the spent buffer is cleared at the top of the next
      // pass.
      std::swap(error, next);
    }
  }
  return p;
}

// A plane printed by kohalf (a 1-bit PNG) in place of a made one, when the
// environment names one: PLANE_FORMATS_SCREEN, PLANE_FORMATS_DIFFUSION.
DotPlanes FromFile(const char *variable, DotPlanes made) {
  const char *path = std::getenv(variable);
  // The made plane arrives by value, so it is built even when a file replaces it.
  if (path == nullptr) return made;
  kohalf_tools::Image image;
  std::string error;
  if (!kohalf_tools::ReadBitPng(path, &image, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    // Stops the whole run, so that figures for the made plane are not taken for those of the named
    // file.
    std::exit(2);
  }
  // The size comes from the file, which is why the benchmarks read p.width and p.height instead of
  // kSize.
  DotPlanes p = DotPlanes::Make(image.width, image.height, 1);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // The sense flips here: pixel value 0 is black in the image, while a set bit is ink in the
      // plane.
      if (image.Row(y)[x] == 0) p.Row(0, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return p;
}

const DotPlanes &Plane(int kind) {
  // Both planes are made on the first call, whichever kind is asked for. Benchmarks must call this
  // before their timed loop to keep that cost out of the figures.
  static const DotPlanes screen = FromFile("PLANE_FORMATS_SCREEN", Screened(1)),
                         noise = FromFile("PLANE_FORMATS_DIFFUSION", Diffused(1));
  return kind == 0 ? screen : noise;
}

// The process id keeps runs side by side from sharing a file. Benchmarks within one process do
// share the path, so each removes its file when done.
std::string Path() { return "/tmp/plane-formats-bench-" + std::to_string(getpid()); }

// Call after the loop, once the writer has finished: it reads the size of the last file written
// and then deletes it.
void ReportSize(benchmark::State &state, const std::string &path, const DotPlanes &p) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  // Raw 1-bit dots would give 125: 2,880,000 bytes for 23,040,000 dots.
  state.counters["bytes_per_kdot"] = static_cast<double>(std::ftell(f)) * 1000 / (static_cast<double>(p.width) * p.height);
  std::fclose(f);
  std::remove(path.c_str());
}

// Args: plane kind (0 screen, 1 diffusion), zlib level, strategy, filter.
void BM_Png(benchmark::State &state) {
  const DotPlanes &p = Plane(static_cast<int>(state.range(0)));
  kohalf_tools::PngStreamShape shape;
  shape.width = p.width;
  shape.height = p.height;
  shape.bitDepth = 1;
  shape.resolutionX = shape.resolutionY = 720;
  shape.level = static_cast<int>(state.range(1));
  shape.strategy = static_cast<int>(state.range(2));
  shape.filter = static_cast<int>(state.range(3));
  const std::string path = Path();
  std::vector<uint8_t> row(p.rowBytes);
  for (auto _ : state) {
    std::string error;
    auto png = kohalf_tools::PngStreamWriter::Open(path, shape, &error);
    for (int y = 0; y < p.height; ++y) {
      const uint8_t *in = p.Row(0, y);
      // Ink bits are 1 in the plane but black is 0 in the PNG, so each row is inverted into a
      // buffer, leaving the shared plane untouched. This work is part of the measured time.
      for (int b = 0; b < p.rowBytes; ++b) row[b] = static_cast<uint8_t>(~in[b]);
      png->WriteRow(row.data(), &error);
    }
    png->Finish(&error);
  }
  // Items are dots, so the reported rate is dots per second whatever the plane's size.
  state.SetItemsProcessed(state.iterations() * int64_t{p.width} * p.height);
  ReportSize(state, path, p);
}
// Nine settings for each kind. They vary one thing at a time around level 1, default strategy and
// no filter, rather than crossing all values.
void PngArgs(benchmark::internal::Benchmark *b) {
  for (int kind : {0, 1}) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE}) b->Args({kind, 1, strategy, PNG_FILTER_NONE});
    b->Args({kind, 1, Z_DEFAULT_STRATEGY, PNG_FILTER_UP});
    b->Args({kind, 1, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS});
    b->Args({kind, 2, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE});
    b->Args({kind, 6, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE});
    // Level 0 stores without compressing, which gives a floor for time and a ceiling to judge
    // sizes against.
    b->Args({kind, 0, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE});
  }
}
BENCHMARK(BM_Png)->Apply(PngArgs)->ArgNames({"kind", "level", "strategy", "filter"})->Unit(benchmark::kMillisecond);

// Args: plane kind, format (0 png, 1 pbm, 2 tiff): the writers as print uses them.
void BM_PlaneWriter(benchmark::State &state) {
  const DotPlanes &p = Plane(static_cast<int>(state.range(0)));
  const auto format = static_cast<kohalf_tools::PlaneFormat>(state.range(1));
  const std::string path = Path();
  for (auto _ : state) {
    std::string error;
    auto writer = kohalf_tools::OpenPlaneWriter(format, path, {p.width, p.height, 720, 720}, &error);
    // Rows go over in bands of 64 and the last band takes what is left: 4800 rows make 75 full
    // bands, while a loaded plane of 1000 rows would end with one of 40.
    for (int y = 0; y < p.height; y += 64) writer->WriteRows(p.Row(0, y), p.rowBytes, std::min(64, p.height - y), &error);
    writer->Finish(&error);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{p.width} * p.height);
  ReportSize(state, path, p);
}
BENCHMARK(BM_PlaneWriter)->ArgsProduct({{0, 1}, {0, 1, 2}})->ArgNames({"kind", "format"})->Unit(benchmark::kMillisecond);

// Args: planes (1 or 4), kind, proof width: MakeProof of a whole page.
void BM_MakeProof(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  // Built once and kept for later argument sets, but also built when only one plane is asked for.
  static const DotPlanes four[2] = {Screened(4), Diffused(4)};
  const DotPlanes &p = count == 1 ? Plane(static_cast<int>(state.range(1))) : four[state.range(1)];
  kohalf_tools::ProofStyle style;
  std::string error;
  kohalf_tools::DefaultProofStyle(720, 720, false, &style, &error);
  for (auto _ : state) {
    // Keeps the compiler from dropping a proof that nothing else reads.
    benchmark::DoNotOptimize(kohalf_tools::MakeProof(p, 720, 720, static_cast<int>(state.range(2)), style));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{p.width} * p.height);
}
BENCHMARK(BM_MakeProof)->ArgsProduct({{1, 4}, {0, 1}, {1200}})->ArgNames({"planes", "kind", "width"})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Args as BM_MakeProof: the streaming proof fed in bands of 64 rows, no file.
void BM_ProofStream(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  static const DotPlanes four[2] = {Screened(4), Diffused(4)};
  const DotPlanes &p = count == 1 ? Plane(static_cast<int>(state.range(1))) : four[state.range(1)];
  kohalf_tools::ProofStyle style;
  std::string error;
  kohalf_tools::DefaultProofStyle(720, 720, false, &style, &error);
  for (auto _ : state) {
    // A new stream for every iteration, so opening and finishing count in the time as well.
    auto stream = kohalf_tools::OpenProofStream({p.width, p.height, count, 720, 720, static_cast<int>(state.range(2))},
                                                style, "", &error);
    for (int y = 0; y < p.height; y += 64) {
      // Entries past count stay null; with one plane only rows[0] is set.
      const uint8_t *rows[4] = {};
      for (int k = 0; k < count; ++k) rows[k] = p.Row(k, y);
      stream->AddRows(rows, p.rowBytes, std::min(64, p.height - y), &error);
    }
    stream->Finish(&error);
    benchmark::DoNotOptimize(stream->Proof().pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{p.width} * p.height);
}
BENCHMARK(BM_ProofStream)->ArgsProduct({{1, 4}, {0, 1}, {1200}})->ArgNames({"planes", "kind", "width"})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// MakeProof as it was before the streaming count (each inked dot's
// overprint found bit by bit, every cell rendered), for the before and
// after of the same run.
kohalf_tools::Image MakeProofBefore(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth,
                const kohalf_tools::ProofStyle &style) {
  // Cell of fx by fy dots per proof pixel, square on paper.
  const int dpi = std::min(resolutionX, resolutionY);
  // The finer axis gets more dots per cell: 1440 x 720 gives 2 by 1, and 720 x 720 gives 1 by 1.
  const int unitX = resolutionX / dpi, unitY = resolutionY / dpi;
  // Grows until the proof fits maxWidth: 4800 dots at a limit of 1200 stop at scale 4, since 4800
  // / 3 = 1600 is still too wide.
  int scale = 1;
  while (planes.width / (unitX * scale) > maxWidth) ++scale;
  const int fx = unitX * scale, fy = unitY * scale;
  // Rounds down, so dots beyond the last whole cell at the right and bottom are left out. A page
  // smaller than one cell still gets one pixel.
  const int width = std::max(1, planes.width / fx), height = std::max(1, planes.height / fy);
  kohalf_tools::Image proof = kohalf_tools::Image::Make(width, height, 3, 255);
  // Each byte of a row splits into runs of bits that fall in one proof
  // column: (column, mask) pairs, found once for the whole page.
  struct Piece {
    int32_t column;
    uint8_t mask;
  };
  std::vector<Piece> pieces;
  // The pieces of byte b run from firstPiece[b] up to firstPiece[b + 1]; the extra last entry
  // closes the range of the final byte.
  std::vector<int32_t> firstPiece(planes.rowBytes + 1, 0);
  const int usedDots = width * fx;
  for (int b = 0; b < planes.rowBytes; ++b) {
    firstPiece[b] = static_cast<int32_t>(pieces.size());
    for (int bit = 0; bit < 8; ++bit) {
      const int x = 8 * b + bit;
      // Bytes wholly past the last cell get an empty range, so the counting loop passes over them.
      if (x >= usedDots) break;
      const int32_t column = x / fx;
      // Opens a piece at the start of each byte and wherever the column changes. With cells 3 dots
      // wide, byte 0 splits into (0, 0xE0), (1, 0x1C) and (2, 0x03).
      if (pieces.size() == static_cast<size_t>(firstPiece[b]) || pieces.back().column != column) {
        pieces.push_back({column, 0});
      }
      pieces.back().mask |= static_cast<uint8_t>(0x80 >> bit);
    }
  }
  firstPiece[planes.rowBytes] = static_cast<int32_t>(pieces.size());
  // Per proof column, the dots of each overprint (white paper counted as
  // what is left of the cell).
  constexpr int kCombos = kohalf_color::kOverprints;
  std::vector<int32_t> counts(static_cast<size_t>(width) * kCombos);
  const int shift = planes.count == 1 ? 3 : 0;  // black only: plane 0 is ink 3
  for (int py = 0; py < height; ++py) {
    // One row of counters serves the whole page, so it must be cleared for every proof row.
    std::fill(counts.begin(), counts.end(), 0);
    // The limit matters only for a page shorter than one cell; its missing rows then count as
    // white.
    for (int y = py * fy; y < std::min(planes.height, (py + 1) * fy); ++y) {
      const uint8_t *rows[4] = {};
      for (int k = 0; k < planes.count; ++k) rows[k] = planes.Row(k, y);
      for (int b = 0; b < planes.rowBytes; ++b) {
        uint8_t any = 0;
        for (int k = 0; k < planes.count; ++k) any |= rows[k][b];
        // Bytes blank in all planes are skipped, which is why white is never counted and has to be
        // derived below.
        if (any == 0) continue;
        for (int32_t i = firstPiece[b]; i < firstPiece[b + 1]; ++i) {
          uint8_t bits = static_cast<uint8_t>(any & pieces[i].mask);
          int32_t *c = &counts[static_cast<size_t>(pieces[i].column) * kCombos];
          while (bits != 0) {
            // The count runs over 8 bits because the argument is a uint8_t, so bit is 0..7 from
            // the left.
            const int bit = std::countl_zero(bits);  // 0 = most significant
            const uint8_t one = static_cast<uint8_t>(0x80u >> bit);
            int combo = 0;
            // Bit k of combo stands for ink k: a dot in planes 0 and 2 of four counts under 5, and
            // a dot of a single black plane under 8.
            for (int k = 0; k < planes.count; ++k) combo |= ((rows[k][b] & one) != 0) << (k + shift);
            ++c[combo];
            // Clears the dot just counted, so the loop runs once per inked dot and ends.
            bits = static_cast<uint8_t>(bits & ~one);
          }
        }
      }
    }
    uint8_t *out = proof.Row(py);
    const double cell = static_cast<double>(fx) * fy;
    for (int px = 0; px < width; ++px) {
      const int32_t *c = &counts[static_cast<size_t>(px) * kCombos];
      double area[kCombos];
      int32_t inked = 0;
      for (int j = 1; j < kCombos; ++j) {
        area[j] = c[j] / cell;
        inked += c[j];
      }
      // White is the rest of the cell, so the areas sum to 1: four black dots in a 4 x 4 cell give
      // 0.25 for overprint 8 and 0.75 for paper.
      area[0] = (cell - inked) / cell;
      kohalf_tools::ProofColor(style, area, out + 3 * px);
    }
  }
  return proof;
}

// Same planes, style and arguments as BM_MakeProof, so the two rates differ only by the proof
// code.
void BM_MakeProofBefore(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  static const DotPlanes four[2] = {Screened(4), Diffused(4)};
  const DotPlanes &p = count == 1 ? Plane(static_cast<int>(state.range(1))) : four[state.range(1)];
  kohalf_tools::ProofStyle style;
  std::string error;
  kohalf_tools::DefaultProofStyle(720, 720, false, &style, &error);
  for (auto _ : state) {
    benchmark::DoNotOptimize(MakeProofBefore(p, 720, 720, static_cast<int>(state.range(2)), style));
  }
  state.SetItemsProcessed(state.iterations() * int64_t{p.width} * p.height);
}
BENCHMARK(BM_MakeProofBefore)->ArgsProduct({{1, 4}, {0, 1}, {1200}})->ArgNames({"planes", "kind", "width"})->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Args: kind, zlib level, filter, strategy: a 4-ink proof written as an RGB PNG.
void BM_ProofPng(benchmark::State &state) {
  static const DotPlanes four[2] = {Screened(4), Diffused(4)};
  kohalf_tools::ProofStyle style;
  std::string error;
  kohalf_tools::DefaultProofStyle(720, 720, false, &style, &error);
  // Made once ahead of the loop, so only the PNG encoding is timed.
  const kohalf_tools::Image proof = kohalf_tools::MakeProof(four[state.range(0)], 720, 720, 1200, style);
  kohalf_tools::PngStreamShape shape;
  shape.width = proof.width;
  shape.height = proof.height;
  shape.channels = 3;
  shape.level = static_cast<int>(state.range(1));
  // Filter comes before strategy in these arguments, the reverse of BM_Png.
  shape.filter = static_cast<int>(state.range(2));
  shape.strategy = static_cast<int>(state.range(3));
  const std::string path = Path();
  for (auto _ : state) {
    auto png = kohalf_tools::PngStreamWriter::Open(path, shape, &error);
    for (int y = 0; y < proof.height; ++y) png->WriteRow(proof.Row(y), &error);
    png->Finish(&error);
  }
  state.SetItemsProcessed(state.iterations() * int64_t{proof.width} * proof.height);
  std::FILE *f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  // Measured per RGB pixel, so uncompressed data would come to about 3; ReportSize counts per 1000
  // dots of a plane instead.
  state.counters["bytes_per_pixel"] = static_cast<double>(std::ftell(f)) / (static_cast<double>(proof.width) * proof.height);
  std::fclose(f);
  std::remove(path.c_str());
}
// A full cross of all values, 2 * 2 * 5 * 2 = 40 runs.
BENCHMARK(BM_ProofPng)
    ->ArgsProduct({{0, 1},
                   {1, 6},
                   {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, PNG_ALL_FILTERS},
                   {Z_DEFAULT_STRATEGY, Z_RLE}})
    ->ArgNames({"kind", "level", "filter", "strategy"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
