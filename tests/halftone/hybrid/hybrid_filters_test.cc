// hybrid_filters_test.cc: the diffusion filter sets, the filter choice by
// tier and dot, the boundary adjustment and the threshold modulation.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "kohalf32/halftone/hybrid/hybrid_filters.h"

namespace {

using kohalf::DiffuseResidual;
using kohalf::FineFilterSet;
using kohalf::StandardFilterSet;
using kohalf::TallFilterSet;

constexpr int kSpare = 30;

// A filter's footprint written out independently of the tables in the
// engine: "from..to:w" or "offset:w" cells (w in 32nds, or h for r >> 1),
// then "c<w>" for cell x and "k<w>" for the new carry.
struct Footprint {
  std::map<int, int> cells;  // offset -> added amount
  int center = 0;
  int carry = 0;
};

int WeightTimes(const std::string &w, int r) { return w == "h" ? (r >> 1) : std::stoi(w) * r; }

Footprint Parse(const std::string &text, int r) {
  Footprint f;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token[0] == 'c') { f.center = WeightTimes(token.substr(1), r); continue; }
    if (token[0] == 'k') { f.carry = WeightTimes(token.substr(1), r); continue; }
    const size_t colon = token.find(':');
    const std::string range = token.substr(0, colon);
    const int amount = WeightTimes(token.substr(colon + 1), r);
    const size_t dots = range.find("..");
    const int from = std::stoi(range.substr(0, dots));
    const int to = dots == std::string::npos ? from : std::stoi(range.substr(dots + 2));
    for (int o = from; o <= to; ++o) f.cells[o] = amount;
  }
  return f;
}

// Footprints by name and variant bit ("" when both variants agree).
const std::map<std::string, std::string> kFootprints = {
    {"FN1", "-3..-1:4 1:8 2:4 c8 k0"},
    {"FN0", "-2:4 -1:8 1..3:4 c8 k0"},
    {"F1", "-4..-3:2 -2..-1:4 1..2:4 3..4:2 c4 k4"},
    {"F2", "-7..-6:1 -5..-4:2 -3..-1:3 1..3:3 4..5:2 6..7:1 c2 k0"},
    {"F3", "-10..-6:1 -5..-1:2 1..5:2 6..10:1 c2 k0"},
    {"F4", "-14..-2:1 -1:2 1:2 2..14:1 c1 k1"},
    {"F5", "-21..-10:h -9..-1:1 1..9:1 10..23:h ch kh"},
    {"S1", "-2..-1:4 1:8 2:4 c8 k4"},
    {"SN", "-2:4 -1:8 1:8 2:4 c8 k0"},
    {"S21", "-4..-2:2 -1:4 1..2:4 3..4:2 5:2 c4 k4"},
    {"S20", "-4..-2:2 -1:4 1..2:4 3..4:2 c6 k4"},
    {"S3", "-7..-6:1 -5..-2:2 -1:3 1..3:3 4..7:1 c3 k3"},
    {"S41", "-10..-5:1 -4..-1:2 1..4:2 5..9:1 10:1 c2 k2"},
    {"S40", "-10..-5:1 -4..-1:2 1..4:2 5..9:1 11:1 c2 k2"},
    {"S51", "-15:1 -13..-1:1 1..14:1 c1 k1"},
    {"S50", "-14..-1:1 1..14:1 c1 k1"},
    {"T1", "-1:8 1..2:4 c8 k8"},
    {"T2", "-2..-1:4 1..2:4 c12 k4"},
    {"TN", "-2..-1:4 1..2:4 c16 k0"},
    {"T3", "-4..-2:2 -1:4 1..4:2 c8 k6"},
};

std::string FootprintOf(const std::string &name, int b) {
  auto it = kFootprints.find(name);
  if (it != kFootprints.end()) return it->second;
  if (name == "T4") return kFootprints.at("S3");
  if (name == "T5") return FootprintOf("S4", b);
  return kFootprints.at(name + std::to_string(b));
}

// Limits 40, 30, 20, 10: a level of 50, 35, 25, 15 or 5 is in tier 1..5
// whatever the adjustment.
constexpr int32_t kLimits[4] = {40, 30, 20, 10};
constexpr int32_t kTierLevel[6] = {0, 50, 35, 25, 15, 5};

template <typename Set>
void ExpectChoice(const char *setName, const std::vector<std::string> &dot,
                  const std::vector<std::string> &noDot) {
  const int r = 32;
  for (int tier = 1; tier <= 5; ++tier) {
    for (int fired = 0; fired <= 1; ++fired) {
      for (int b = 0; b <= 1; ++b) {
        const std::string name = (fired ? dot : noDot)[tier - 1];
        SCOPED_TRACE(std::string(setName) + " tier " + std::to_string(tier) + (fired ? " dot" : " no dot") +
                     " b " + std::to_string(b) + ": " + name);
        std::vector<int16_t> line(2 * kSpare + 1, 0);
        int16_t *cell = line.data() + kSpare;
        int32_t carry = 7;
        DiffuseResidual<Set, false>(cell, r, carry, kTierLevel[tier], fired != 0, b, kLimits);
        const Footprint want = Parse(FootprintOf(name, b), r);
        for (int o = -kSpare; o <= kSpare; ++o) {
          if (o == 0) continue;
          auto it = want.cells.find(o);
          ASSERT_EQ(cell[o], it == want.cells.end() ? 0 : it->second) << "offset " << o;
        }
        EXPECT_EQ(cell[0], 7 + want.center);
        EXPECT_EQ(carry, want.carry);
      }
    }
  }
}

TEST(HybridFilters, FineSetChoiceAndShapes) {
  ExpectChoice<FineFilterSet>("fine", {"F1", "F2", "F3", "F4", "F5"}, {"FN", "FN", "FN", "FN", "FN"});
}

TEST(HybridFilters, StandardSetChoiceAndShapes) {
  ExpectChoice<StandardFilterSet>("standard", {"S1", "S2", "S3", "S4", "S5"}, {"S1", "SN", "SN", "SN", "SN"});
}

TEST(HybridFilters, TallSetChoiceAndShapes) {
  ExpectChoice<TallFilterSet>("tall", {"T1", "T2", "T3", "T4", "T5"}, {"T1", "T2", "TN", "TN", "TN"});
}

// Sum of every cell change plus the new carry, less the old carry.
template <typename Set>
int HandedOn(int32_t r, int32_t v, bool dot, int32_t b, const int32_t *limits) {
  std::vector<int16_t> line(2 * kSpare + 1, 0);
  int32_t carry = 0;
  DiffuseResidual<Set, false>(line.data() + kSpare, r, carry, v, dot, b, limits);
  int sum = carry;
  for (int16_t c : line) sum += c;
  return sum;
}

TEST(HybridFilters, WhatEachSetHandsOn) {
  // Every filter hands on 32 r but S5 (30 r) and F5 (28 (r >> 1) + 18 r).
  EXPECT_EQ(HandedOn<StandardFilterSet>(32, 5, true, 0, kLimits), 30 * 32);
  EXPECT_EQ(HandedOn<StandardFilterSet>(32, 25, true, 1, kLimits), 32 * 32);
  EXPECT_EQ(HandedOn<FineFilterSet>(32, 5, true, 0, kLimits), 32 * 32);
  EXPECT_EQ(HandedOn<FineFilterSet>(33, 5, true, 0, kLimits), 28 * 16 + 18 * 33);
  EXPECT_EQ(HandedOn<TallFilterSet>(32, 5, false, 1, kLimits), 32 * 32);
}

TEST(HybridFilters, FineTier5WithMinusOne) {
  std::vector<int16_t> line(2 * kSpare + 1, 0);
  int16_t *cell = line.data() + kSpare;
  int32_t carry = 5;
  DiffuseResidual<FineFilterSet, false>(cell, -1, carry, 5, true, 0, kLimits);
  int minusOnes = 0;
  for (int o = -kSpare; o <= kSpare; ++o) {
    if (o != 0 && cell[o] == -1) ++minusOnes;
    if (o != 0) {
      ASSERT_TRUE(cell[o] == 0 || cell[o] == -1);
    }
  }
  EXPECT_EQ(minusOnes, 26 + 18);
  EXPECT_EQ(cell[-21], -1);
  EXPECT_EQ(cell[23], -1);
  EXPECT_EQ(cell[0], 4);  // C - 1
  EXPECT_EQ(carry, -1);
}

TEST(HybridFilters, ZeroResidualOnlyMovesTheCarryDown) {
  std::vector<int16_t> line(2 * kSpare + 1, 3);
  int16_t *cell = line.data() + kSpare;
  int32_t carry = 40;
  DiffuseResidual<StandardFilterSet, false>(cell, 0, carry, 25, true, 1, kLimits);
  for (int o = -kSpare; o <= kSpare; ++o) EXPECT_EQ(cell[o], o == 0 ? 40 : 3);
  EXPECT_EQ(carry, 0);
}

TEST(HybridFilters, CellsWrapAtSixteenBits) {
  std::vector<int16_t> line(2 * kSpare + 1, 0);
  int16_t *cell = line.data() + kSpare;
  cell[1] = 32767;
  int32_t carry = 0;
  DiffuseResidual<StandardFilterSet, false>(cell, 100, carry, 25, false, 0, kLimits);  // SN: x+1 gets 8 r
  EXPECT_EQ(cell[1], static_cast<int16_t>(32767 + 800));
}

TEST(HybridFilters, BoundaryAdjustmentFollowsTheVariantBit) {
  // Standard set, L3 = 2, a dot at level 2: tier 4 (S4, carry 2 r) when
  // b = 1, tier 5 (S5, carry r) when b = 0; the plain limit keeps tier 5.
  const int32_t limits[4] = {32, 9, 4, 2};
  auto carryOf = [&](int32_t b, bool plain) {
    std::vector<int16_t> line(2 * kSpare + 1, 0);
    int32_t carry = 0;
    if (plain) {
      DiffuseResidual<StandardFilterSet, true>(line.data() + kSpare, 10, carry, 2, true, b, limits);
    } else {
      DiffuseResidual<StandardFilterSet, false>(line.data() + kSpare, 10, carry, 2, true, b, limits);
    }
    return carry;
  };
  EXPECT_EQ(carryOf(1, false), 20);
  EXPECT_EQ(carryOf(0, false), 10);
  EXPECT_EQ(carryOf(1, true), 10);

  // Tall set, L3 = 1, level 1: tier 4 (carry 3 r) for b = 1, tier 5 (2 r)
  // for b = 0, even when the caller asks for the plain limit.
  const int32_t tall[4] = {40, 23, 6, 1};
  std::vector<int16_t> line(2 * kSpare + 1, 0);
  int32_t carry = 0;
  DiffuseResidual<TallFilterSet, true>(line.data() + kSpare, 10, carry, 1, true, 1, tall);
  EXPECT_EQ(carry, 30);
  DiffuseResidual<TallFilterSet, true>(line.data() + kSpare, 10, carry, 1, true, 0, tall);
  EXPECT_EQ(carry, 20);
  // The fine set never adjusts: level 2 with L3 = 2 stays in tier 5.
  const int32_t fine[4] = {30, 8, 5, 2};
  DiffuseResidual<FineFilterSet, false>(line.data() + kSpare, 10, carry, 2, true, 1, fine);
  EXPECT_EQ(carry, 5);
  // A level of 0 is always tier 5.
  DiffuseResidual<StandardFilterSet, false>(line.data() + kSpare, 10, carry, 0, true, 1, limits);
  EXPECT_EQ(carry, 10);
}

TEST(HybridFilters, ModulationByTheEvenPartOfTheMatrixValue) {
  struct Case {
    int32_t value, modulation;
  };
  for (const Case c : {Case{0, 24}, Case{7, 24}, Case{8, 20}, Case{128, 20}, Case{129, 20},
                       Case{130, -20}, Case{247, -20}, Case{248, -24}, Case{255, -24},
                       Case{256 + 130, -20}, Case{-1, -24}, Case{-256, 24}}) {
    EXPECT_EQ(kohalf::ThresholdModulation(c.value), c.modulation) << c.value;
  }
}

}  // namespace
