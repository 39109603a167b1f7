// default_pack.h: the default resource set built into the program, and the
// choice between it and a pack file. Link `kohalf_default_pack` to use it.
#ifndef KOHALF_TOOLS_RESGEN_DEFAULT_PACK_H_
#define KOHALF_TOOLS_RESGEN_DEFAULT_PACK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/resgen/pack.h"

namespace kohalf_resources {

// The bytes of the built-in pack (generated from resources/ at build time).
const uint8_t *DefaultPackData();
size_t DefaultPackSize();

// The built-in pack when `path` is empty, else the pack in the file `path`
// (this is what `--resources PACK` selects). A damaged file fails with a
// message that names it.
bool LoadPack(const std::string &path, Pack *pack, std::string *error);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_DEFAULT_PACK_H_
