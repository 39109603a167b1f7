// hybrid_job_test.cc: a whole job through the exported entry points: a
// color-management object's table handed to the hybrid engine, its
// resources fed, a few rows halftoned and checked against the reference
// model, the caller's table left as it was.
#include <vector>

#include "color/color_resources.h"
#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_reference.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace {

using hybrid_testing::Bytes;

TEST(HybridJob, ColorManagementTableThroughTheEngine) {
  for (const int32_t method : {3, 1}) {
    SCOPED_TRACE(method);
    DeviceRecord device = kohalf_testing::JobDevice();
    HalftoneParams params = kohalf_testing::JobParams();
    params.maxPixels = 200;
    kohalf_testing::CmRun cm(device, params);
    ASSERT_EQ(cm.created, 0);
    ASSERT_EQ(cm.Feed(kohalf_testing::JobSelection()), 0);
    kohalf_testing::ColorTableRecipe recipe;
    recipe.n = 9;
    recipe.toneWords[0] = 250;
    recipe.toneWords[1] = 100;
    ASSERT_EQ(cm.Feed(kohalf_testing::MakeColorTable(recipe)), 0);
    ASSERT_EQ(cm.next, -1);
    LutBlock *lut = CmGetLutThk(cm.cm);
    ASSERT_NE(lut, nullptr);
    const std::vector<uint8_t> before = cm.Table();

    params.method = method;
    void *halftoner = nullptr;
    int32_t next = 0;
    ASSERT_EQ(HalftoneNewThk(&params, nullptr, lut, nullptr, &next, &halftoner), 0);
    EXPECT_EQ(next, lut->firstHalftoneResourceId);
    for (const Bytes &resource : {hybrid_testing::StandardIdList(), hybrid_testing::GridDefinition(),
                                  hybrid_testing::RandomMatrix(32, 8, 5, 256 + 8)}) {
      ASSERT_EQ(HalftoneSetResourceSizedThk(halftoner, resource.data(),
                                            static_cast<uint32_t>(resource.size()), &next), 0);
    }
    EXPECT_EQ(cm.Table(), before);  // the engine read the table and kept its own

    const auto &h = *static_cast<kohalf::HybridHalftoner *>(halftoner);
    hybrid_testing::RefState ref(200);
    hybrid_testing::TestRng rng(31);
    for (uint32_t row = 0; row < 6; ++row) {
      std::vector<uint8_t> source(4 * 200);
      for (auto &b : source) b = rng.Byte();
      std::vector<uint8_t> planes(4 * 32, 0), expected(planes);
      ASSERT_EQ(HalftoneThk(halftoner, source.data(), planes.data(), 32, 0, 199, 0, 0, row, 0, nullptr), 0);
      hybrid_testing::RefBand(h, ref, {source.data(), expected.data(), 32, 0, 199, 0, row});
      ASSERT_EQ(planes, expected) << "row " << row;
      EXPECT_GT(hybrid_testing::CountBits(planes.data(), planes.size()), 0);
    }
    EXPECT_EQ(HalftoneDeleteThk(halftoner), 0);
  }
}

}  // namespace
