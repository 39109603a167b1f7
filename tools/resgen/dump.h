// dump.h: readable forms of resources, for `kohalf resources list` and
// `dump`: a one-line summary, a full text dump, and a gray picture of a
// matrix.
#ifndef KOHALF_TOOLS_RESGEN_DUMP_H_
#define KOHALF_TOOLS_RESGEN_DUMP_H_

#include <string>
#include <vector>

#include "tools/resgen/pack.h"

namespace kohalf_resources {

// "17 points, 4 channels, tone 250 100, ink 0 0, kind 1", or the fault
// when the resource does not pass its check.
std::string Summarize(const Resource &resource);

// Every value of the resource as text (tables as rows, matrices as numbers).
// False with *error when the resource does not pass its check.
bool DumpText(const Resource &resource, std::string *text, std::string *error);

// Whether the resource is a matrix (a dump can be a picture).
bool IsMatrix(const Resource &resource);

// A matrix as 8-bit gray pixels, row by row: the value scaled to 0..255
// (dark = early dot). False with *error when the resource is not a valid
// matrix.
bool MatrixPicture(const Resource &resource, int *width, int *height, std::vector<uint8_t> *gray,
                   std::string *error);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_DUMP_H_
