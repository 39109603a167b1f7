// hybrid_front_test.cc: the hybrid engine reached through the exported
// halftone entry points, sized and unsized.
#include <climits>
#include <vector>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_test_support.h"

namespace {

using namespace hybrid_testing;

// Owns one engine handle for the length of a scope. A failed ASSERT returns from the test early,
// and the destructor still deletes the engine then; a handle left null by a failed creation is
// skipped. Declare it after the table and parameters it was created with, so that it is destroyed
// before them.
struct EntryRun {
  void *halftoner = nullptr;
  ~EntryRun() {
    if (halftoner != nullptr) {
      EXPECT_EQ(HalftoneDeleteThk(halftoner), 0);
    }
  }
};

TEST(HybridFront, Method7RunsAsDiffusionThroughTheSizedEntryPoints) {
  TestLut lut(5, 4, InkNode);
  HalftoneParams params = MakeParams({.method = 7, .maxPixels = 64});
  int callerData = 0;
  EntryRun run;
  int32_t next = 0;
  ASSERT_EQ(HalftoneNewThk(&params, &callerData, &lut.block, nullptr, &next, &run.halftoner), 0);
  EXPECT_EQ(next, kListId);
  auto *h = static_cast<kohalf::HybridHalftoner *>(run.halftoner);
  EXPECT_EQ(h->params.callerData, &callerData);
  // No kernel is chosen at creation: it stays kNone until the last resource is in, when next turns
  // to -1.
  EXPECT_EQ(h->kernel, kohalf::HybridKernel::kNone);
  for (const Bytes &resource : {StandardIdList(), GridDefinition(), PermutationMatrix(8)}) {
    ASSERT_EQ(HalftoneSetResourceSizedThk(run.halftoner, resource.data(),
                                          static_cast<uint32_t>(resource.size()), &next), 0);
  }
  EXPECT_EQ(next, -1);
  EXPECT_EQ(h->kernel, kohalf::HybridKernel::kSingleStandard);
  // One bit per pixel: 64 pixels fill exactly the 8 output bytes.
  std::vector<uint8_t> source(64, 200), out(8, 0);
  // A single-plane call does not read the plane stride, whatever it holds.
  EXPECT_EQ(HalftoneThk(run.halftoner, source.data(), out.data(), INT32_MAX, 0, 64, 0, 0, 0, 0, nullptr), 0);
  EXPECT_GT(CountBits(out.data(), out.size()), 0);
  // One pixel over maxPixels (65 against 64) gives 518.
  EXPECT_EQ(HalftoneThk(run.halftoner, source.data(), out.data(), 0, 0, 65, 0, 0, 0, 0, nullptr), 518);
}

TEST(HybridFront, UnsizedAndSizedFormsAgreeAndShortResourcesAreRefused) {
  TestLut lut(5, 4, InkNode);
  HalftoneParams params = MakeParams({.method = 1, .inputFormat = 1, .colorInput = 1, .maxPixels = 64});
  const Bytes resources[] = {StandardIdList(), GridDefinition(), PermutationMatrix(8)};
  EntryRun unsized;
  int32_t next = 0;
  ASSERT_EQ(HalftoneNewThk(&params, nullptr, &lut.block, nullptr, &next, &unsized.halftoner), 0);
  for (const Bytes &r : resources) ASSERT_EQ(HalftoneSetResourceThk(unsized.halftoner, r.data(), &next), 0);
  // Four source bytes per pixel, and four output planes of 64 / 8 = 8 bytes, hence the stride of 8
  // in the call.
  std::vector<uint8_t> source(4 * 64, 100), out(4 * 8, 0);
  EXPECT_EQ(HalftoneThk(unsized.halftoner, source.data(), out.data(), 8, 0, 64, 0, 0, 0, 0, nullptr), 0);

  // Each resource one byte short is refused, and the object stays deletable.
  for (int step = 0; step < 3; ++step) {
    EntryRun sized;
    ASSERT_EQ(HalftoneNewThk(&params, nullptr, &lut.block, nullptr, &next, &sized.halftoner), 0);
    // Whole resources bring the engine to the step under test: at step 2 the list and grid go in
    // complete, and only the matrix is short.
    for (int k = 0; k < step; ++k) {
      ASSERT_EQ(HalftoneSetResourceSizedThk(sized.halftoner, resources[k].data(),
                                            static_cast<uint32_t>(resources[k].size()), &next), 0);
    }
    EXPECT_EQ(HalftoneSetResourceSizedThk(sized.halftoner, resources[step].data(),
                                          static_cast<uint32_t>(resources[step].size() - 1), &next), 768)
        << "step " << step + 1;
    // Eight pixels are well within maxPixels, so 512 comes from the incomplete setup and not from
    // the width.
    EXPECT_EQ(HalftoneThk(sized.halftoner, source.data(), out.data(), 8, 0, 8, 0, 0, 0, 0, nullptr), 512);
  }
}

TEST(HybridFront, ReservedArgumentIsRefusedBeforeTheRecord) {
  TestLut lut(5, 4, InkNode);
  int reserved = 0;
  int32_t next = 0;
  void *halftoner = nullptr;
  // Both the null record and the non-null reserved pointer are wrong here, so 515 shows which
  // check comes first.
  EXPECT_EQ(HalftoneNewThk(nullptr, nullptr, &lut.block, &reserved, &next, &halftoner), 515);
  EXPECT_EQ(halftoner, nullptr);
}

}  // namespace
