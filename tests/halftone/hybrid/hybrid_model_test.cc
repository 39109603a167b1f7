// hybrid_model_test.cc: every kernel against the reference model over a run
// of rows and segments, planes and error lines compared after every call.
#include "gtest/gtest.h"
#include "halftone/hybrid/hybrid_scenario.h"

namespace {

using namespace hybrid_testing;

class HybridModel : public ::testing::TestWithParam<ScenarioConfig> {};

TEST_P(HybridModel, KernelMatchesTheReferenceCallByCall) { RunScenario(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Kernels, HybridModel, ::testing::ValuesIn(ScenarioConfigs()),
                         [](const auto &info) {
                           std::string name = info.param.name;
                           for (char &ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

}  // namespace
