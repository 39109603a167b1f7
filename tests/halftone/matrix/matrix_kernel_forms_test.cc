// matrix_kernel_forms_test.cc: every vector form of the matrix kernels
// writes the bits of the plain form, over random matrices of any width,
// random entries, bit offsets, start columns, rows, pixel repeats and
// input formats. Each call runs both forms on the same object, entries and
// planes; the buffers are sized exactly, so that a form reading or writing
// past them fails under the sanitizers.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kohalf32/entry/forms.h"
#include "kohalf32/halftone/matrix/matrix_kernels.h"
#include "matrix_test_support.h"

namespace {

using kohalf::Form;
using matrix_testing::Bytes;
using matrix_testing::Engine;
using kohalf_testing::MakeParams;
using matrix_testing::MatrixResource;
using matrix_testing::NodeLut;
using matrix_testing::ScreenTable;

// Every kernel type; each has a vector form.
constexpr int32_t kVectorTypes[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10};

std::vector<Form> VectorFormsHere() {
  std::vector<Form> forms;
  for (int i = 1; i < kohalf::kFormCount; ++i) {
    if (kohalf::FormRuns(static_cast<Form>(i))) forms.push_back(static_cast<Form>(i));
  }
  return forms;
}

TEST(MatrixKernelForms, EachVectorFormIsItsOwnRoutine) {
  for (const Form form : VectorFormsHere()) {
    for (const int32_t type : kVectorTypes) {
      EXPECT_NE(kohalf::MatrixKernelFor(type, form), kohalf::MatrixKernelFor(type, Form::kPlain))
          << "type " << type << " form " << kohalf::FormName(form);
    }
  }
}

// Entry bytes of one of four kinds: random; no black (high coverage
// levels); dark; light.
uint8_t EntryByte(std::mt19937 &rng, int kind, size_t i) {
  const auto r = static_cast<uint8_t>(rng());
  switch (kind) {
    case 1: return i % 4 == 3 ? 0 : r;
    case 2: return static_cast<uint8_t>(192 + r % 64);
    case 3: return static_cast<uint8_t>(r % 64);
    default: return r;
  }
}

TEST(MatrixKernelForms, VectorFormsWriteThePlainFormsBits) {
  const std::vector<Form> forms = VectorFormsHere();
  if (forms.empty()) GTEST_SKIP() << "this build or CPU runs the plain form only";
  std::mt19937 rng(1919);
  auto pick = [&rng](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng); };
  auto matrix = [&]() {
    const uint32_t width = pick(0, 3) == 0 ? pick(1, 40) : pick(1, 256);
    return MatrixResource(static_cast<uint8_t>(width == 256 ? 255 : width), static_cast<uint8_t>(pick(1, 3)),
                          [&rng](int, int) { return static_cast<uint8_t>(rng()); });
  };
  // inputFormat 7 stands for every format outside 0..4 (stride 0).
  const int32_t formats[] = {0, 1, 2, 3, 4, 7};
  const int32_t repeats[] = {0, 0, 0, 1, 3, -1};
  for (const Form form : forms) {
    for (const int32_t type : kVectorTypes) {
      for (int round = 0; round < 96; ++round) {
        const int32_t inputFormat = formats[round % 6];
        const int32_t pixelRepeat = repeats[pick(0, 5)];
        Engine engine;
        auto lut = NodeLut();
        // Ink level and total ink: the coverage limits and the palette's patterns.
        static constexpr uint16_t kInkLevels[] = {100, 160, 200, 230, 255};
        lut->lut.engineWords[0] = kInkLevels[pick(0, 4)];
        lut->lut.engineWords[2] = static_cast<uint16_t>(pick(0, 1) == 0 ? 300 : 400);
        ASSERT_EQ(engine.New(MakeParams({.method = 2, .inputFormat = inputFormat, .colorInput = 1, .pixelRepeat = pixelRepeat, .maxPixels = 4800}), lut->lut), 0);
        const std::string line = "5 " + std::to_string(type) + " 301 302 303 0 ";
        ASSERT_EQ(engine.Sequence({{300, ScreenTable({line})}, {301, matrix()}, {302, matrix()}, {303, matrix()}}),
                  0);
        const kohalf::MatrixHalftoner &h = engine.Object();
        const bool inkEntries = type != 0 && type != 9 && type != 10;
        const uint32_t step = inkEntries ? 4u : static_cast<uint32_t>(h.pixelStride);

        const uint32_t dots = pick(0, 4) == 0 ? pick(1, 40) : pick(1, 700);
        const uint32_t count = kohalf::MatrixSourceCount(pixelRepeat, dots);
        const int kind = static_cast<int>(pick(0, 3));
        Bytes entries(std::max<size_t>(size_t{count} * step, 1));
        for (size_t i = 0; i < entries.size(); ++i) entries[i] = EntryByte(rng, kind, i);
        const int32_t bitOffset = static_cast<int32_t>(pick(0, 7));
        // The dots written: count entries of MatrixDotsPerPixel dots each (for
        // a negative repeat, twice pixelCount).
        const uint32_t written = count * kohalf::MatrixDotsPerPixel(pixelRepeat);
        const auto planeBytes = static_cast<int32_t>((static_cast<uint32_t>(bitOffset) + written + 7) / 8);
        Bytes before(static_cast<size_t>(4 * planeBytes));
        for (uint8_t &b : before) b = static_cast<uint8_t>(rng());
        Bytes plain = before, vector = before;
        const uint32_t startX = pick(0, 1000), row = pick(0, 20);
        auto args = [&](Bytes &planes) {
          return kohalf::BandArgs{nullptr, planes.data(), planeBytes, bitOffset, dots, startX, 0, row, 0, nullptr};
        };
        kohalf::MatrixKernelFor(type, Form::kPlain)(h, entries.data(), args(plain));
        kohalf::MatrixKernelFor(type, form)(h, entries.data(), args(vector));
        ASSERT_EQ(vector, plain) << kohalf::FormName(form) << " type " << type << " inputFormat " << inputFormat
                                 << " pixelRepeat " << pixelRepeat << " dots " << dots << " bitOffset "
                                 << bitOffset << " startX " << startX << " row " << row << " kind " << kind;
      }
    }
  }
}

}  // namespace
