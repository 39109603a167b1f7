// resource_set.h: building a resource set from its readable sources.
//
// The sources are a folder holding `resources.txt`, which lists every
// resource as a section
//
//   [KIND ID]
//   key = value ...
//
// (KIND as KindName spells it, '#' starts a comment), and the text files
// that the text sections name. The keys of each kind are documented in
// resources/README.md; an unknown key or kind is an error, so that a typo
// cannot silently fall back to a default.
#ifndef KOHALF_TOOLS_RESGEN_RESOURCE_SET_H_
#define KOHALF_TOOLS_RESGEN_RESOURCE_SET_H_

#include <string>
#include <vector>

#include "tools/resgen/pack.h"

namespace kohalf_resources {

// Builds every resource described in `dir`/resources.txt. Messages name the
// file and line ("resources.txt line 40: [matrix 301]: unknown key 'widht'").
bool BuildResourceSet(const std::string &dir, std::vector<Resource> *resources,
                      std::string *error);

// Text resource from a source file: LF line ends become CR LF (CR LF stays).
std::vector<uint8_t> ToCrLf(const std::vector<uint8_t> &text);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_RESOURCE_SET_H_
