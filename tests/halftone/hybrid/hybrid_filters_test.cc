// hybrid_filters_test.cc: the diffusion filter sets, the filter choice by
// tier and dot, the boundary adjustment and the threshold modulation.
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_reference.h"
#include "kohalf32/halftone/hybrid/hybrid_filters.h"

namespace {

using kohalf::DiffuseResidual;
using kohalf::FineFilterSet;
using kohalf::StandardFilterSet;
using kohalf::TallFilterSet;

constexpr int kSpare = 30;

using hybrid_testing::FootprintShape;
using hybrid_testing::FootprintTap;
using hybrid_testing::Shape;
using hybrid_testing::Times;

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
        // The footprints are written out in the reference model, apart from
        // the engine's tables.
        const FootprintShape &want = Shape(name, b);
        std::map<int, int> cells;
        for (const FootprintTap &t : want.taps) cells[t.offset] = Times(t.weight, r);
        for (int o = -kSpare; o <= kSpare; ++o) {
          if (o == 0) continue;
          auto it = cells.find(o);
          ASSERT_EQ(cell[o], it == cells.end() ? 0 : it->second) << "offset " << o;
        }
        EXPECT_EQ(cell[0], 7 + Times(want.center, r));
        EXPECT_EQ(carry, Times(want.carry, r));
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

// The per-call tier tables the kernels look up give, for every level and
// variant bit, the filter DiffuseResidual chooses: each entry applied through
// Set::Apply leaves the same cells and carry, over random descending limits.
template <typename Set, bool kPlain>
void ExpectTierTableMatches(uint32_t start) {
  uint32_t state = start;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 20; ++round) {
    int32_t limits[4];
    limits[3] = 1 + static_cast<int32_t>(next() >> 28);
    for (int k = 2; k >= 0; --k) limits[k] = limits[k + 1] + 1 + static_cast<int32_t>(next() >> 26);
    kohalf::TierTable tiers;
    kohalf::BuildTierTable<Set, kPlain>(tiers, limits);
    for (int32_t b = 0; b <= 1; ++b) {
      for (int32_t v = 0; v < 256; ++v) {
        for (bool dot : {false, true}) {
          std::vector<int16_t> direct(2 * kSpare + 1, 0), looked(2 * kSpare + 1, 0);
          int32_t carryDirect = 3, carryLooked = 3;
          DiffuseResidual<Set, kPlain>(direct.data() + kSpare, 77, carryDirect, v, dot, b, limits);
          Set::Apply(looked.data() + kSpare, 77, carryLooked, tiers.tier[b][v], dot, b);
          ASSERT_EQ(looked, direct) << "v " << v << " b " << b << " dot " << dot;
          ASSERT_EQ(carryLooked, carryDirect) << "v " << v << " b " << b << " dot " << dot;
        }
      }
    }
  }
}

TEST(HybridFilters, TierTablesChooseWhatTheLimitsChoose) {
  ExpectTierTableMatches<FineFilterSet, false>(1);
  ExpectTierTableMatches<StandardFilterSet, false>(2);
  ExpectTierTableMatches<StandardFilterSet, true>(3);
  ExpectTierTableMatches<TallFilterSet, false>(4);
  ExpectTierTableMatches<TallFilterSet, true>(5);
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
