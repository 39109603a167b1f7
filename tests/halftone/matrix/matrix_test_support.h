// matrix_test_support.h: color tables, screen tables, matrix resources and
// a driven engine object for the matrix halftoner tests.
#ifndef KOHALF_TESTS_HALFTONE_MATRIX_MATRIX_TEST_SUPPORT_H_
#define KOHALF_TESTS_HALFTONE_MATRIX_MATRIX_TEST_SUPPORT_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/halftone/band_args.h"
#include "kohalf32/halftone/matrix/matrix_halftoner.h"
#include "kohalf32/halftone/matrix/matrix_object.h"
#include "testing/halftone_params.h"

namespace matrix_testing {

using Bytes = std::vector<uint8_t>;

// A LutBlock whose grid table is a MemAlloc block, as color management
// makes it (the regrid releases the old table with MemFree).
class TestLut {
 public:
  // n points per axis at `levels`; entry (i1, i2, i3) from `entry`.
  TestLut(int32_t n, const int32_t *levels,
          const std::function<void(int, int, int, uint8_t *)> &entry, int32_t channels = 4) {
    std::memset(&lut, 0, sizeof lut);
    lut.channelCount = channels;
    lut.gridCount1 = lut.gridCount2 = lut.gridCount3 = n;
    for (int i = 0; i < n; ++i) {
      lut.axis1[i] = lut.axis2[i] = lut.axis3[i] = static_cast<uint8_t>(levels[i]);
    }
    const uint32_t bytes = static_cast<uint32_t>(n * n * n * channels);
    lut.gridTableHandle = kohalf::MemAlloc(bytes, true);
    lut.gridTable = static_cast<uint8_t *>(lut.gridTableHandle);
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        for (int c = 0; c < n; ++c) entry(a, b, c, lut.gridTable + ((a * n + b) * n + c) * channels);
      }
    }
    lut.engineWords[0] = 200;  // inkLevel
    lut.engineWords[2] = 300;  // totalInk
    lut.firstHalftoneResourceId = 5;
  }
  ~TestLut() { (void)kohalf::MemFree(lut.gridTableHandle); }
  TestLut(const TestLut &) = delete;
  TestLut &operator=(const TestLut &) = delete;

  LutBlock lut;
};

// A 25-point table on the engine's own grid values whose node (i1, i2, i3)
// holds {i1, i2, i3, 100 + i1 + i2 + i3}: the regrid reproduces it, so an
// entry of color preparation names the node it came from.
inline std::unique_ptr<TestLut> NodeLut() {
  return std::make_unique<TestLut>(25, kohalf::kMatrixGridValues, [](int a, int b, int c, uint8_t *e) {
    e[0] = static_cast<uint8_t>(a);
    e[1] = static_cast<uint8_t>(b);
    e[2] = static_cast<uint8_t>(c);
    e[3] = static_cast<uint8_t>(100 + a + b + c);
  });
}

// A two-point table: corner (a, b, c) holds 255 where the component is 0.
inline std::unique_ptr<TestLut> CornerLut(int32_t channels = 4) {
  static constexpr int32_t kLevels[2] = {0, 255};
  return std::make_unique<TestLut>(2, kLevels, [channels](int a, int b, int c, uint8_t *e) {
    const int ink[4] = {a, b, c, a & b & c};
    for (int k = 0; k < channels; ++k) e[k] = ink[k % 4] ? 0 : 255;
  }, channels);
}

// A screen table: heading, the given lines, then "END".
inline Bytes ScreenTable(const std::vector<std::string> &lines, bool withEnd = true) {
  std::string text = "KEY KERNEL COVER DITHER THRESH OFFSET \r\n";
  for (const std::string &line : lines) text += line + "\r\n";
  if (withEnd) text += "END \r\n";
  return Bytes(text.begin(), text.end());
}

// A matrix resource from its two size bytes and element (r, c).
inline Bytes MatrixResource(uint8_t widthCode, uint8_t heightCode,
                            const std::function<uint8_t(int, int)> &element) {
  const int w = widthCode == 255 ? 256 : widthCode;
  const int h = heightCode == 255 ? 256 : heightCode;
  Bytes bytes{widthCode, heightCode};
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) bytes.push_back(element(r, c));
  }
  return bytes;
}

// A 256 x 1 matrix whose element at column c is c: the dot at column x
// of any row meets threshold x mod 256.
inline Bytes RampMatrix() {
  return MatrixResource(255, 1, [](int, int c) { return static_cast<uint8_t>(c); });
}

using kohalf_testing::MakeParams;

// The jobs most tests run: color from 4-byte RGB pixels, and ink amounts
// read directly, 4800 pixels a row.
inline constexpr HalftoneParams kRgbJob =
    MakeParams({.method = 2, .inputFormat = 3, .colorInput = 1, .maxPixels = 4800});
inline constexpr HalftoneParams kInkJob =
    MakeParams({.method = 2, .inputFormat = 4, .colorInput = 1, .maxPixels = 4800});

// One engine object driven through its four operations.
class Engine {
 public:
  ~Engine() { Delete(); }

  StatusCode New(const HalftoneParams &params, LutBlock &lut) {
    return kohalf::MatrixHalftonerNew(&params, &lut, nullptr, &next, &object);
  }
  // Sized Set resource call.
  StatusCode Feed(const Bytes &bytes) {
    return kohalf::MatrixHalftonerSetResource(
        object, kohalf::ByteReader::Bounded(bytes.data(), static_cast<uint32_t>(bytes.size())),
        &next);
  }
  // Feeds resources by identifier until the object asks for nothing more or
  // a call fails; returns the last status.
  StatusCode Sequence(const std::map<int32_t, Bytes> &resources) {
    while (next != -1) {
      auto found = resources.find(next);
      if (found == resources.end()) {
        ADD_FAILURE() << "resource " << next << " not supplied";
        return -1;
      }
      const StatusCode status = Feed(found->second);
      if (status != 0) return status;
    }
    return 0;
  }
  StatusCode Band(const uint8_t *source, uint8_t *destination, int32_t planeStride,
                  int32_t bitOffset, uint32_t pixelCount, uint32_t startX, uint32_t row) {
    kohalf::BandArgs args{source, destination, planeStride, bitOffset, pixelCount,
                          startX, 0, row, 0, nullptr};
    return kohalf::MatrixHalftonerBand(object, args);
  }
  StatusCode Delete() {
    if (object == nullptr) return 0;
    const StatusCode status = kohalf::MatrixHalftonerDelete(object);
    object = nullptr;
    return status;
  }
  kohalf::MatrixHalftoner &Object() { return *static_cast<kohalf::MatrixHalftoner *>(object); }

  void *object = nullptr;
  int32_t next = 0;
};

// Bit i of a plane (most significant bit first).
inline bool Dot(const uint8_t *plane, uint32_t i) { return (plane[i / 8] >> (7 - i % 8)) & 1; }

// FNV-1a, 64 bits.
inline uint64_t Hash64(const uint8_t *data, size_t size, uint64_t hash = 0xcbf29ce484222325ull) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace matrix_testing

#endif  // KOHALF_TESTS_HALFTONE_MATRIX_MATRIX_TEST_SUPPORT_H_
