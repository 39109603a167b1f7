// default_resources.h: the built-in resource set, loaded once for the
// in-process print tests.
#ifndef KOHALF_TESTS_TOOLS_DEFAULT_RESOURCES_H_
#define KOHALF_TESTS_TOOLS_DEFAULT_RESOURCES_H_

#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "tools/kohalf/print_jobs.h"

namespace kohalf_testing {

inline const kohalf_tools::ResourceSource &DefaultResources() {
  static const kohalf_tools::ResourceSource *source = [] {
    auto *s = new kohalf_tools::ResourceSource;
    std::string error;
    EXPECT_TRUE(kohalf_tools::LoadResources(std::nullopt, s, &error)) << error;
    return s;
  }();
  return *source;
}

}  // namespace kohalf_testing

#endif  // KOHALF_TESTS_TOOLS_DEFAULT_RESOURCES_H_
