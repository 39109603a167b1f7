// hybrid_golden_test.cc: fingerprints of every kernel's output planes over
// the fixed run of hybrid_scenario.h (resources, images and calls generated
// in code), so that a change of a single output bit fails.
//
// To regenerate after an intended change of output: run
//   hybrid_golden_test --gtest_filter='HybridGolden.*'
// and copy the lines it prints after "golden:" into kGolden below (check
// first, with hybrid_model_test, that the kernels still match the model).
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string>

#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_scenario.h"

namespace {

using namespace hybrid_testing;

// The alternate kernels with pixelRepeat -1 read one pixel per output pixel
// and write plane 3, so they match their main kernels with colorInput 1.
const std::map<std::string, uint64_t> kGolden = {
    {"single screen", 0x5cb16cfc9e598994ULL},
    {"single screen doubled", 0xf8257f9d338acc0dULL},
    {"single two level paired", 0x97384b1868642967ULL},
    {"single standard", 0x153c9ecdf3bcf94aULL},
    {"single standard wide paired", 0x6a42c16f51105677ULL},
    {"single fine doubled", 0x26afc9a2029d4289ULL},
    {"single tall", 0x4881161efda9a4f4ULL},
    {"color screen diffusion", 0x855a2f2861347cbeULL},
    {"color screen diffusion no table", 0x7cf615c2d50e1252ULL},
    {"color screen diffusion doubled", 0xac93c5b99d6700d9ULL},
    {"color screen", 0x1ed8f1b873575495ULL},
    {"color screen no table doubled", 0xf13d65ed6933341fULL},
    {"two level color", 0xd3eeedc2c32bc886ULL},
    {"tall", 0x6ab0d6834ab27270ULL},
    {"tall no table doubled", 0x1397e76b1a851db2ULL},
    {"fine", 0x7114836d3e69229fULL},
    {"fine three planes doubled", 0x690720be4bcb65e5ULL},
    {"fine alternate no table", 0xc6a22b64f99e34baULL},
    {"fine alternate paired", 0x7114836d3e69229fULL},
    {"standard", 0x89dfa2bf964a4596ULL},
    {"standard three planes wide", 0xafc15ef5bef43365ULL},
    {"standard alternate no table", 0xf2a8f239db654937ULL},
    {"standard alternate paired", 0x89dfa2bf964a4596ULL},
};

TEST(HybridGolden, EveryKernelKeepsItsOutput) {
  std::string listing;
  bool mismatch = false;
  for (const ScenarioConfig &config : ScenarioConfigs()) {
    const uint64_t hash = RunScenario(config, false);
    char line[160];
    std::snprintf(line, sizeof line, "    {\"%s\", 0x%016" PRIx64 "ULL},\n", config.name, hash);
    listing += line;
    auto it = kGolden.find(config.name);
    if (it == kGolden.end() || it->second != hash) {
      mismatch = true;
      ADD_FAILURE() << config.name << ": output fingerprint changed";
    }
  }
  if (mismatch) std::printf("golden:\n%s", listing.c_str());
}

TEST(HybridGolden, RunsAreDeterministic) {
  const ScenarioConfig &config = ScenarioConfigs()[15];
  EXPECT_EQ(RunScenario(config, false), RunScenario(config, false));
}

}  // namespace
