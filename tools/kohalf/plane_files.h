// plane_files.h: dot planes rendered by other tools, read as one byte per
// dot (1 where the ink prints): a PNG (1-bit gray, or 8-bit gray or RGB,
// where a pixel darker than half is a dot) or a binary PBM (P4, bit 1 a
// dot). Every size is checked against the file before it is read.
#ifndef KOHALF_TOOLS_KOHALF_PLANE_FILES_H_
#define KOHALF_TOOLS_KOHALF_PLANE_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kohalf_tools {

// False with a message naming the file.
bool ReadPlaneFile(const std::string &path, int *width, int *height, std::vector<uint8_t> *dots,
                   std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PLANE_FILES_H_
