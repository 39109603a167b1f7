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
    {"single screen doubled", 0xb02322307b06b7daULL},
    {"single two level paired", 0x8b161aebd53e4923ULL},
    {"single standard", 0x9e902b5398b8332aULL},
    {"single standard wide paired", 0xc7628377a3f08ccdULL},
    {"single fine doubled", 0x1764903b40c9e616ULL},
    {"single tall", 0xbf0316e6f7065984ULL},
    {"color screen diffusion", 0x6087938cef7cf73bULL},
    {"color screen diffusion no table", 0xe57aacf6dbff563bULL},
    {"color screen diffusion doubled", 0xe9be54db640bf03dULL},
    {"color screen", 0xa0ec49862779c316ULL},
    {"color screen no table doubled", 0x3a44a4ccbf85b158ULL},
    {"two level color", 0x791e90e103d0049aULL},
    {"tall", 0xcc62662eacf6e60bULL},
    {"tall no table doubled", 0xafc2f7e292cd8371ULL},
    {"fine", 0x0bc5d8433757e689ULL},
    {"fine three planes doubled", 0x97c23e04131b1319ULL},
    {"fine alternate no table", 0x07ff63a511ae97c2ULL},
    {"fine alternate paired", 0x0bc5d8433757e689ULL},
    {"standard", 0x290879746e078c4dULL},
    {"standard three planes wide", 0x0f50971207a517edULL},
    {"standard alternate no table", 0x2701ed3f8f6c59d1ULL},
    {"standard alternate paired", 0x290879746e078c4dULL},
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
