// builtin_pack.h: the built-in resource pack, read once for the tests of the
// resource set.
#ifndef KOHALF_TESTS_RESOURCES_BUILTIN_PACK_H_
#define KOHALF_TESTS_RESOURCES_BUILTIN_PACK_H_

#include <string>

#include "gtest/gtest.h"
#include "tools/resgen/default_pack.h"

namespace kohalf_resources {

inline const Pack &Builtin() {
  static const Pack pack = [] {
    Pack p;
    std::string error;
    EXPECT_TRUE(LoadPack("", &p, &error)) << error;
    return p;
  }();
  return pack;
}

}  // namespace kohalf_resources

#endif  // KOHALF_TESTS_RESOURCES_BUILTIN_PACK_H_
