// hybrid_test_support.h: fixtures for the hybrid halftoner tests: parameter
// records, color tables built in code, the three resources, a small
// deterministic generator, and an engine holder that runs the resource
// sequence and deletes the object.
#ifndef KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_TEST_SUPPORT_H_
#define KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_TEST_SUPPORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"
#include "kohalf32/entry/forms.h"
#include "kohalf32/halftone/band_args.h"
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"
#include "testing/halftone_params.h"

namespace hybrid_testing {

using Bytes = std::vector<uint8_t>;

// Identifiers of the test resource store.
inline constexpr int32_t kListId = 700;
inline constexpr int16_t kGridId = 710;
inline constexpr int16_t kMatrixId = 720;      // entry 1: every pair but the wide one
inline constexpr int16_t kWideMatrixId = 730;  // entry 2: resolutionY * 2 == resolutionX

using kohalf_testing::MakeParams;
using kohalf_testing::ParamsShape;

// Deterministic xorshift64* generator for images and tables built in code.
struct TestRng {
  uint64_t state;
  explicit TestRng(uint64_t start) : state(start ? start : 1) {}
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 2685821657736338717ULL) >> 32);
  }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }
};

// A color table of n points per axis (evenly spaced, 0 to 255) with
// `channels` bytes per node from `node(level1, level2, level3, channel)`.
struct TestLut {
  LutBlock block{};
  std::vector<uint8_t> grid;

  TestLut(int32_t n, int32_t channels,
          const std::function<uint8_t(int, int, int, int)> &node) {
    block.channelCount = channels;
    block.toneWords[0] = 250;
    block.toneWords[1] = 100;
    block.gridCount1 = block.gridCount2 = block.gridCount3 = n;
    for (int32_t i = 0; i < n; ++i) {
      const auto level = static_cast<uint8_t>((i * 255 + (n - 1) / 2) / (n - 1));
      block.axis1[i] = block.axis2[i] = block.axis3[i] = level;
    }
    for (int i = 0; i < 256; ++i) block.grayToLastChannel[i] = static_cast<uint8_t>(i);
    grid.resize(static_cast<size_t>(n) * n * n * channels);
    size_t at = 0;
    for (int32_t a = 0; a < n; ++a)
      for (int32_t b = 0; b < n; ++b)
        for (int32_t c = 0; c < n; ++c)
          for (int32_t k = 0; k < channels; ++k)
            grid[at++] = node(block.axis1[a], block.axis1[b], block.axis1[c], k);
    block.gridTable = grid.data();
    block.gridTableHandle = grid.data();
    block.firstHalftoneResourceId = kListId;
  }
};

// Inks that fall as the components rise: ink k from component k+1 (k < 3),
// ink 3 from their minimum, so every node and channel differs.
inline uint8_t InkNode(int r, int g, int b, int k) {
  const int inverse[3] = {255 - r, 255 - g, 255 - b};
  if (k < 3) return static_cast<uint8_t>(inverse[k]);
  int m = inverse[0] < inverse[1] ? inverse[0] : inverse[1];
  return static_cast<uint8_t>(m < inverse[2] ? m : inverse[2]);
}

inline Bytes IdList(const std::vector<int16_t> &ids) {
  Bytes out;
  for (int16_t id : ids) {
    out.push_back(static_cast<uint8_t>(id & 0xFF));
    out.push_back(static_cast<uint8_t>((id >> 8) & 0xFF));
  }
  out.push_back(0xFF);
  out.push_back(0xFF);
  return out;
}

inline Bytes StandardIdList() { return IdList({kGridId, kMatrixId, kWideMatrixId}); }

// The 32 grid points (i * 255 + 15) div 31.
inline Bytes GridDefinition(uint16_t count = 32) {
  Bytes out{static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
  for (int i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>((i * 255 + 15) / 31));
  return out;
}

inline Bytes MatrixResource(int width, int height, const std::vector<int16_t> &values) {
  Bytes out{static_cast<uint8_t>(width), static_cast<uint8_t>(height), 2, 0};
  for (int16_t v : values) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  return out;
}

// A side x side matrix holding every value 0..side^2-1 once (side a power of
// two): value (i * 1031 + 7) mod side^2 at index i.
inline Bytes PermutationMatrix(int side) {
  const int cells = side * side;
  std::vector<int16_t> values(cells);
  for (int i = 0; i < cells; ++i) values[i] = static_cast<int16_t>((i * 1031 + 7) % cells);
  return MatrixResource(side, side, values);
}

// A matrix of pseudo-random signed values, including negative ones.
inline Bytes RandomMatrix(int width, int height, uint64_t start, int range = 4096) {
  TestRng rng(start);
  std::vector<int16_t> values(width * height);
  for (auto &v : values) v = static_cast<int16_t>(static_cast<int>(rng.Next() % range) - 8);
  return MatrixResource(width, height, values);
}

// Owns one engine object; deletes it (expecting status 0) when destroyed.
struct HybridEngine {
  kohalf::HybridHalftoner *h = nullptr;

  HybridEngine() = default;
  HybridEngine(const HybridEngine &) = delete;
  HybridEngine &operator=(const HybridEngine &) = delete;
  ~HybridEngine() {
    if (h != nullptr) {
      EXPECT_EQ(kohalf::HybridHalftonerDelete(h), 0);
    }
  }

  StatusCode Create(const HalftoneParams &params, LutBlock *lut, int32_t *next = nullptr) {
    int32_t id = next != nullptr ? *next : 0;
    void *object = nullptr;
    const StatusCode status = kohalf::HybridHalftonerNew(&params, lut, nullptr, &id, &object);
    h = static_cast<kohalf::HybridHalftoner *>(object);
    if (next != nullptr) *next = id;
    return status;
  }
  // `next`, when given, keeps its value unless the call stores one.
  StatusCode Feed(const Bytes &data, int32_t *next = nullptr) {
    int32_t id = next != nullptr ? *next : 0;
    const StatusCode status = kohalf::HybridHalftonerSetResource(
        h, kohalf::ByteReader::Bounded(data.data(), static_cast<uint32_t>(data.size())), &id);
    if (next != nullptr) *next = id;
    return status;
  }
  // Creation and the three resources; the status of the first failure.
  StatusCode Setup(const HalftoneParams &params, LutBlock *lut, const Bytes &matrix,
                   const Bytes &ids = StandardIdList(), const Bytes &grid = GridDefinition()) {
    StatusCode status = Create(params, lut);
    if (status == 0) status = Feed(ids);
    if (status == 0) status = Feed(grid);
    if (status == 0) status = Feed(matrix);
    return status;
  }
  StatusCode Band(const uint8_t *source, uint8_t *destination, int32_t planeStride,
                  int32_t bitOffset, uint32_t pixelCount, uint32_t startX, uint32_t row,
                  int32_t reservedFlag = 0, void *reservedPointer = nullptr) {
    const kohalf::BandArgs args{source, destination, planeStride, bitOffset, pixelCount,
                                startX, 0,           row,         reservedFlag, reservedPointer};
    return kohalf::HybridHalftonerBand(h, args);
  }
  int16_t *Line(int k) const { return kohalf::ErrorLine(*h, k) + kohalf::kErrorLineSpare; }
};

// 64-bit FNV-1a over a byte run, chained through `hash`.
inline uint64_t Fnv1a(const uint8_t *data, size_t size, uint64_t hash = 14695981039346656037ULL) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ULL;
  }
  return hash;
}

inline int CountBits(const uint8_t *data, size_t size) {
  int count = 0;
  for (size_t i = 0; i < size; ++i) count += __builtin_popcount(data[i]);
  return count;
}

// The vector forms that this build and CPU run (the plain form aside).
inline std::vector<kohalf::Form> VectorFormsHere() {
  std::vector<kohalf::Form> forms;
  for (int f = 1; f < kohalf::kFormCount; ++f) {
    if (kohalf::FormRuns(static_cast<kohalf::Form>(f))) forms.push_back(static_cast<kohalf::Form>(f));
  }
  return forms;
}

// One accepted band call (the dispatcher's checks left out) of the kernel
// of h's params in `form`.
inline StatusCode BandInForm(kohalf::HybridHalftoner &h, const kohalf::BandArgs &args, kohalf::Form form) {
  return kohalf::HybridBandRoutineFor(h.params, form).run(h, args);
}

}  // namespace hybrid_testing

#endif  // KOHALF_TESTS_HALFTONE_HYBRID_HYBRID_TEST_SUPPORT_H_
