// hybrid_table_forms_test.cc: the color-table kernels' vector forms (the
// AVX2 block loop) against the plain pixel-by-pixel form: the same planes
// and the same error lines after every call of a random sequence.
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace {

using namespace hybrid_testing;
using kohalf::Form;

// A plane needs at most 7 + 420 bits, or 54 bytes, so the stride of 64 leaves at least 10 bytes
// per plane in which a stray write would show.
constexpr int32_t kMaxPixels = 420;
constexpr int32_t kPlaneStride = 64;

// Ink nodes from a hash of the node, zero where a component is light so
// that inks go idle, and a few rows of plain pixels of the same kind.
uint8_t HashNode(int r, int g, int b, int k) {
  // On the nine-point axis of CompareForms the top two levels, 223 and 255, pass these limits. Ink
  // 2 is never forced to zero.
  if ((k == 0 && r > 200) || (k == 1 && g > 200) || (k == 3 && b > 220)) return 0;
  // Unsigned arithmetic lets the products wrap without undefined behavior, and the hash makes the
  // table the same on every run.
  uint32_t h = static_cast<uint32_t>(r) * 73856093u ^ static_cast<uint32_t>(g) * 19349663u ^
               static_cast<uint32_t>(b) * 83492791u ^ static_cast<uint32_t>(k) * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  // The top byte is taken because the multiplication carries the lower bits up into it.
  return static_cast<uint8_t>(h >> 24);
}

// The shape leaves maxPixels out; CompareForms fills it in so that all cases share one plane size.
struct Case {
  const char *name;
  ParamsShape shape;
  int matrixWidth, matrixHeight;
};

// Random source pixels with runs of blank pixels and of light pixels (no
// ink 0 and 1 from the table, zero amounts without it).
std::vector<uint8_t> RandomRow(TestRng &rng, uint32_t pixels) {
  std::vector<uint8_t> row(4 * static_cast<size_t>(pixels));
  uint32_t i = 0;
  while (i < pixels) {
    const uint32_t run = 1 + rng.Next() % 24;
    const uint32_t kind = rng.Next() % 8;
    // The second condition cuts the last run at the row's end, so no write passes the vector.
    for (uint32_t n = 0; n < run && i < pixels; ++n, ++i) {
      uint8_t *px = &row[4 * i];
      // Kinds 3 to 7 keep these random bytes, so about five runs in eight are noise.
      for (int k = 0; k < 4; ++k) px[k] = rng.Byte();
      if (kind == 0) px[1] = px[2] = px[3] = 255;                     // blank
      if (kind == 1) px[0] = px[1] = 0, px[2] = 230, px[3] = 0;       // light / zero amounts
      if (kind == 2) px[1] = px[2] = px[3] = 255, px[0] = rng.Byte();  // blank, ink 0 given
    }
  }
  return row;
}

// The error lines are compared in full, so a wrong carried error is caught at the call that made
// it, even if no dot has changed yet. The assertions leave only this helper, so the caller has to
// check for failure itself.
void ExpectSameLines(const HybridEngine &plain, const HybridEngine &fast, const char *name,
                     int call) {
  for (int k = 0; k < 3; ++k) {
    const auto &a = plain.h->slots[kohalf::kSlotErrorLine0 + k];
    const auto &b = fast.h->slots[kohalf::kSlotErrorLine0 + k];
    // Equal sizes are required first, which keeps the comparison below within both buffers.
    ASSERT_EQ(a.size, b.size);
    ASSERT_EQ(std::memcmp(a.data, b.data, static_cast<size_t>(a.size)), 0) << name << " call " << call << " line " << k;
  }
}

void CompareForms(Form form) {
  const Case cases[] = {
      {"standard", {.method = 1, .inputFormat = 1, .colorInput = 1}, 8, 8},
      {"standard three planes", {.method = 1, .inputFormat = 1, .colorInput = 2}, 5, 3},
      {"standard doubled", {.method = 1, .inputFormat = 1, .colorInput = 1, .pixelRepeat = 1}, 16, 16},
      {"standard alternate", {.method = 1, .inputFormat = 1, .colorInput = 1, .pixelRepeat = -1}, 7, 2},
      {"standard no table", {.method = 1, .inputFormat = 4, .colorInput = 1}, 64, 64},
      {"fine", {.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 1440}, 8, 8},
      {"fine doubled",
       {.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 1440, .pixelRepeat = 1}, 3, 5},
      {"fine alternate",
       {.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 1440, .pixelRepeat = -1}, 32, 4},
      {"fine no table", {.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 1440}, 16, 16},
      {"fine no table doubled",
       {.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 1440, .pixelRepeat = 1}, 1, 1},
      {"tall", {.method = 1, .inputFormat = 1, .colorInput = 1, .resolutionX = 360}, 8, 8},
      {"tall no table doubled",
       {.method = 1, .inputFormat = 4, .colorInput = 1, .resolutionX = 360, .pixelRepeat = 1}, 9, 7},
  };
  // The fixed seed gives each form the same sequence. One generator runs through all cases, so
  // inserting or reordering a case changes the inputs of those after it.
  TestRng rng(20261218);
  for (const Case &c : cases) {
    ParamsShape shape = c.shape;
    shape.maxPixels = kMaxPixels;
    TestLut lut(9, 4, HashNode);
    const Bytes matrix = RandomMatrix(c.matrixWidth, c.matrixHeight, rng.Next());
    // Error lines change from call to call, so a shared engine would hand the second form the
    // errors left by the first.
    HybridEngine plain, fast;
    ASSERT_EQ(plain.Setup(MakeParams(shape), &lut.block, matrix, StandardIdList(), GridDefinition()), 0)
        << c.name;
    ASSERT_EQ(fast.Setup(MakeParams(shape), &lut.block, matrix, StandardIdList(), GridDefinition()), 0)
        << c.name;
    uint32_t row = 0;
    for (int call = 0; call < 40; ++call) {
      // Mostly whole rows in order; some narrow, odd or shifted segments.
      uint32_t count = (rng.Next() % 4 == 0) ? rng.Next() % 40 : rng.Next() % (kMaxPixels + 1);
      // A full row of 420 pixels leaves only start 0, and a count of 0 may start anywhere up to
      // the row's end.
      const uint32_t startX = rng.Next() % (kMaxPixels - count + 1);
      const int32_t bitOffset = static_cast<int32_t>(rng.Next() % 8);
      // Four times in five the row advances by one; otherwise it moves by 0 to 19, so a row may
      // repeat or several may be skipped.
      row += rng.Next() % 5 == 0 ? rng.Next() % 20 : 1;
      // Only the doubled shape reads fewer source pixels than it writes: 9 output pixels take 5.
      const uint32_t sourcePixels = shape.pixelRepeat == 1 ? (count + 1) / 2 : count;
      // The extra pixel gives even an empty segment a source that is not empty.
      const std::vector<uint8_t> source = RandomRow(rng, sourcePixels + 1);
      std::vector<uint8_t> outPlain(4 * kPlaneStride);
      // Both outputs start from the same random bytes, so the comparison also covers the bits
      // ahead of bitOffset and the gaps between planes.
      for (auto &byte : outPlain) byte = rng.Byte();
      std::vector<uint8_t> outFast = outPlain;
      const kohalf::BandArgs plainArgs{source.data(), outPlain.data(), kPlaneStride, bitOffset,
                                       count,         startX,          0,            row,
                                       0,             nullptr};
      kohalf::BandArgs fastArgs = plainArgs;
      fastArgs.destination = outFast.data();
      ASSERT_EQ(BandInForm(*plain.h, plainArgs, Form::kPlain), 0);
      ASSERT_EQ(BandInForm(*fast.h, fastArgs, form), 0);
      ASSERT_EQ(outPlain, outFast) << c.name << " call " << call << " count " << count << " start "
                                   << startX << " offset " << bitOffset;
      ExpectSameLines(plain, fast, c.name, call);
      // Without this return the loop would go on with engines whose error lines already differ,
      // and each later call would report the same fault again.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(HybridTableForms, VectorFormsLeaveThePlainBitsAndCells) {
  if (VectorFormsHere().empty()) GTEST_SKIP() << "no vector form in this build or CPU";
  for (const Form form : VectorFormsHere()) {
    // The trace adds the form's name to failures, since the messages inside CompareForms give only
    // the case and the call.
    SCOPED_TRACE(kohalf::FormName(form));
    CompareForms(form);
  }
}

}  // namespace
