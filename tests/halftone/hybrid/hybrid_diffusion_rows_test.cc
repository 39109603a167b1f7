// hybrid_diffusion_rows_test.cc: the vector form of single-plane diffusion
// against the plain one, call by call on two engines in the same state:
// every filter set and source step, random matrices (any width), level
// curves (zeros included), thresholds, dot values large enough to wrap the
// cells, descending limits, error lines, rows, start columns, bit offsets and
// segment lengths from one pixel to a whole line.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"
#include "kohalf32/halftone/hybrid/hybrid_diffusion_rows.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"

namespace {

using namespace hybrid_testing;
using kohalf::Form;

constexpr int32_t kMaxPixels = 1500;

struct SetCase {
  const char *name;
  int32_t resolutionX, resolutionY;
  kohalf::HybridKernel kernel;
};
const SetCase kSets[] = {{"standard", 720, 720, kohalf::HybridKernel::kSingleStandard},
                         {"fine", 1440, 720, kohalf::HybridKernel::kSingleFine},
                         {"tall", 720, 1440, kohalf::HybridKernel::kSingleTall}};

// Random tables written into both engines alike.
void Randomize(TestRng &rng, kohalf::HybridHalftoner &a, kohalf::HybridHalftoner &b, int round) {
  int16_t curve[256], threshold[256], dotValue[256];
  for (int c = 0; c < 256; ++c) {
    curve[c] = static_cast<int16_t>(rng.Next() % 8 == 0 ? 0 : rng.Next() % 256);
    threshold[c] = static_cast<int16_t>(static_cast<int>(rng.Next() % 700) - 200);
    // Every other round dot values far beyond a level, so that residuals
    // and their shares leave 16 bits.
    const int range = round % 2 == 0 ? 600 : 40000;
    dotValue[c] = static_cast<int16_t>(static_cast<int>(rng.Next() % range) - range / 4);
  }
  if (round % 3 == 0) std::sort(curve, curve + 256);
  int32_t limits[4];
  limits[3] = 1 + static_cast<int32_t>(rng.Next() % 40);
  for (int k = 2; k >= 0; --k) limits[k] = limits[k + 1] + 1 + static_cast<int32_t>(rng.Next() % 70);
  for (kohalf::HybridHalftoner *h : {&a, &b}) {
    std::memcpy(kohalf::LevelCurve(*h), curve, sizeof curve);
    std::memcpy(kohalf::DiffusionThreshold(*h), threshold, sizeof threshold);
    std::memcpy(kohalf::DotValue(*h), dotValue, sizeof dotValue);
    std::memcpy(h->filterLimit, limits, sizeof limits);
  }
  int16_t *lineA = kohalf::ErrorLine(a, 0);
  int16_t *lineB = kohalf::ErrorLine(b, 0);
  for (int32_t i = 0; i < kMaxPixels + 2 * kohalf::kErrorLineSpare; ++i) {
    lineA[i] = lineB[i] = static_cast<int16_t>(rng.Next());
  }
}

TEST(HybridDiffusionRows, VectorFormEqualsPlainForm) {
  if (VectorFormsHere().empty()) GTEST_SKIP() << "no vector form in this build or CPU";
  for (const Form form : VectorFormsHere()) {
    SCOPED_TRACE(kohalf::FormName(form));
    TestRng rng(4242);
    for (const SetCase &set : kSets) {
      for (int32_t repeat : {0, 1, -1}) {
        for (int round = 0; round < 6; ++round) {
          const ParamsShape shape{.method = 1 + round % 2,
                                 .resolutionX = set.resolutionX,
                                 .resolutionY = set.resolutionY,
                                 .pixelRepeat = repeat,
                                 .maxPixels = kMaxPixels};
          const int width = 1 + static_cast<int>(rng.Next() % 255);
          const int height = 1 + static_cast<int>(rng.Next() % 4);
          const Bytes matrix = RandomMatrix(width, height, rng.Next(), 300 + round * 1000);
          TestLut lutA{5, 4, InkNode}, lutB{5, 4, InkNode};
          HybridEngine plain, vector;
          ASSERT_EQ(plain.Setup(MakeParams(shape), &lutA.block, matrix), 0);
          ASSERT_EQ(vector.Setup(MakeParams(shape), &lutB.block, matrix), 0);
          ASSERT_EQ(plain.h->kernel, set.kernel);
          Randomize(rng, *plain.h, *vector.h, round);
          uint32_t row = rng.Next() % 40;
          for (int call = 0; call < 12; ++call) {
            // Short and odd segments, and long ones over several record runs.
            const uint32_t count = call % 4 == 0   ? 1 + rng.Next() % 20
                                   : call % 4 == 1 ? 1 + rng.Next() % kMaxPixels
                                                   : 200 + rng.Next() % 700;
            const uint32_t startX = rng.Next() % (kMaxPixels - count + 1);
            const int32_t bitOffset = static_cast<int32_t>(rng.Next() % 8);
            row += rng.Next() % 3;
            Bytes source(2 * count);
            for (uint8_t &s : source) s = rng.Byte();
            // Runs of one level now and then, so that long stretches dot alike.
            if (call % 3 == 2) std::fill(source.begin(), source.begin() + count / 2, rng.Byte());
            Bytes outPlain(kMaxPixels / 8 + 8), outVector;
            for (uint8_t &o : outPlain) o = rng.Byte();
            outVector = outPlain;
            const kohalf::BandArgs args{source.data(), outPlain.data() + 1, 0, bitOffset, count, startX,
                                        0,             row,                 0, nullptr};
            kohalf::BandArgs vectorArgs = args;
            vectorArgs.destination = outVector.data() + 1;
            ASSERT_EQ(BandInForm(*plain.h, args, Form::kPlain), 0);
            ASSERT_EQ(BandInForm(*vector.h, vectorArgs, form), 0);
            const int16_t *linePlain = kohalf::ErrorLine(*plain.h, 0);
            const int16_t *lineVector = kohalf::ErrorLine(*vector.h, 0);
            const std::vector<int16_t> cellsPlain(linePlain, linePlain + kMaxPixels + 60);
            const std::vector<int16_t> cellsVector(lineVector, lineVector + kMaxPixels + 60);
            const auto where = ::testing::Message() << set.name << " repeat " << repeat << " round " << round
                                                    << " call " << call << " width " << width << " count "
                                                    << count << " startX " << startX << " bitOffset "
                                                    << bitOffset << " row " << row;
            ASSERT_EQ(outVector, outPlain) << where;
            ASSERT_EQ(cellsVector, cellsPlain) << where;
            ASSERT_EQ(vector.h->lastEnd, plain.h->lastEnd) << where;
          }
        }
      }
    }
  }
}

}  // namespace
