// hybrid_robustness_test.cc: damaged resources through the sized entry point
// and band calls with arbitrary arguments inside the row: every call returns
// a known status, nothing is read or written outside the buffers (the address
// sanitizer build checks that), and Delete leaves no block behind.
#include <algorithm>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace {

using namespace hybrid_testing;

// Truncates, overwrites or extends a resource at random.
Bytes Damage(TestRng &rng, Bytes resource) {
  switch (rng.Next() % 4) {
    case 0:
      // The modulus is size + 1, so the new length can be anything from 0 to the full size.
      resource.resize(rng.Next() % (resource.size() + 1));
      break;
    case 1:
      for (int k = 0; k < 3 && !resource.empty(); ++k) resource[rng.Next() % resource.size()] = rng.Byte();
      break;
    case 2:
      for (auto &b : resource) {
        if (rng.Next() % 8 == 0) b = rng.Byte();
      }
      break;
    default:
      break;  // intact
  }
  return resource;
}

TEST(HybridRobustness, DamagedResourcesAndArbitraryBandCalls) {
  const std::set<StatusCode> known = {0, 257, 258, 512, 513, 514, 518, 522, 523, 768};
  // Taken before the first engine exists. Each engine is destroyed at the end of its iteration, so
  // the final count must return to this number.
  const int before = MemLiveBlocks();
  TestRng rng(2024);
  const int32_t methods[] = {0, 1, 3, 5};
  // The last pair belongs to no resolution class, so it leads to refusals in the third step even
  // with intact resources.
  const int32_t resolutions[][2] = {{720, 720}, {1440, 720}, {720, 360}, {360, 720}, {720, 500}};
  int readyObjects = 0;
  for (int iteration = 0; iteration < 600; ++iteration) {
    ParamsShape shape;
    shape.method = methods[rng.Next() % 4];
    shape.variant = static_cast<int32_t>(rng.Next() % 4);
    shape.colorInput = static_cast<int32_t>(rng.Next() % 4);
    shape.inputFormat = shape.colorInput == 0 ? 0 : (rng.Next() % 2 ? 4 : 1);
    const auto &res = resolutions[rng.Next() % 5];
    shape.resolutionX = res[0];
    shape.resolutionY = res[1];
    shape.pixelRepeat = static_cast<int32_t>(rng.Next() % 3) - 1;
    shape.maxPixels = 1 + static_cast<int32_t>(rng.Next() % 300);
    TestLut lut(2 + static_cast<int32_t>(rng.Next() % 8), 4, InkNode);
    // One object in five gets a tone word that the third step does not know.
    lut.block.toneWords[0] = rng.Next() % 5 == 0 ? 300 : 350;

    HybridEngine engine;
    ASSERT_EQ(engine.Create(MakeParams(shape), &lut.block), 0);
    const int side = 1 << (rng.Next() % 6);
    const Bytes resources[] = {StandardIdList(), GridDefinition(), RandomMatrix(side, 1 + rng.Next() % 9, rng.Next())};
    StatusCode status = 0;
    for (const Bytes &resource : resources) {
      status = engine.Feed(Damage(rng, resource));
      ASSERT_TRUE(known.count(status)) << status;
      // Feeding stops at the first refusal, and the band calls below then run on a half-built
      // object, which must refuse them without touching the buffers.
      if (status != 0) break;
    }
    if (engine.h->ready != 0) ++readyObjects;

    const uint32_t width = static_cast<uint32_t>(shape.maxPixels);
    std::vector<uint8_t> source(8 * width + 8);
    // Each plane needs room for the bit offset too: 300 pixels at offset 7 take 307 bits, and 300
    // / 8 + 2 = 39 bytes hold 312.
    const int32_t stride = static_cast<int32_t>(width / 8 + 2);
    std::vector<uint8_t> planes(4 * stride);
    for (int call = 0; call < 6; ++call) {
      for (auto &b : source) b = rng.Byte();
      const uint32_t startX = rng.Next() % (width + 1);
      // The count is limited to what remains of the row, so startX + count does not exceed the
      // width. Empty segments occur as well, even at the very end of the row.
      const uint32_t count = rng.Next() % (width - startX + 1);
      const StatusCode band = engine.Band(source.data(), planes.data(), stride,
                                          static_cast<int32_t>(rng.Next() % 8), count, startX,
                                          rng.Next() % 40);
      ASSERT_TRUE(known.count(band)) << band;
      if (engine.h->ready != 0) {
        // The arguments stay inside the row, so a ready object has no reason to refuse them.
        EXPECT_EQ(band, 0);
      }
    }
  }
  // Guards the test itself: if damage stopped nearly all objects, the band calls would exercise
  // little more than the refusal path.
  EXPECT_GT(readyObjects, 50);
  EXPECT_EQ(MemLiveBlocks(), before);
}

}  // namespace
