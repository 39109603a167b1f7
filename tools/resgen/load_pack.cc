// load_pack.cc: the built-in pack or a pack file.
#include "tools/resgen/default_pack.h"

namespace kohalf_resources {

// Fills a pack from the built-in bytes when the path is empty, otherwise from a file of limited
// size; Pack::Parse decodes both, and its errors get the source put in front.
bool LoadPack(const std::string &path, Pack *pack, std::string *error) {
  std::vector<uint8_t> bytes;
  if (path.empty()) {
    bytes.assign(DefaultPackData(), DefaultPackData() + DefaultPackSize());
    if (!Pack::Parse(std::move(bytes), pack, error)) {
      *error = "built-in resource pack: " + *error;
      return false;
    }
    return true;
  }
  if (!ReadFileBytes(path, kMaxPackBytes, "resource pack", &bytes, error)) return false;
  if (!Pack::Parse(std::move(bytes), pack, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace kohalf_resources
