// image_prepare.h: a decoded image made printable: its color profile
// applied (to sRGB, the space the color tables are made for), its alpha
// laid over white paper, its orientation applied and, on a page, turned to
// fit the page's long side.
#ifndef KOHALF_TOOLS_KOHALF_IMAGE_PREPARE_H_
#define KOHALF_TOOLS_KOHALF_IMAGE_PREPARE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kohalf/cli_args.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/source_image.h"

namespace kohalf_tools {

enum class Rotation : int { kAuto = -1, k0 = 0, k90 = 90, k180 = 180, k270 = 270 };

struct PrepareOptions {
  std::string inputProfile;  // --input-profile FILE: used instead of the embedded one
  std::vector<uint8_t> inputProfileBytes;  // its bytes, as ReadPrepareOptions read them
  bool ignoreProfile = false;  // --ignore-profile: the samples taken as sRGB (or gray)
  Rotation rotation = Rotation::kAuto;
  // The printable area the image goes on, in any unit (only the ratio
  // counts); 0 x 0 when there is no page (a raw print, preview, translate),
  // and then `auto` only applies the file's own orientation.
  int pageWidth = 0;
  int pageHeight = 0;
  // A CMYK image that no profile turns into RGB may be printed as its inks
  // (the print command sets this); otherwise it is refused.
  bool allowInks = false;
};

// The largest ICC profile --input-profile reads.
inline constexpr uint64_t kMaxProfileBytes = uint64_t{16} << 20;

// --input-profile, --ignore-profile and --rotate, for the commands that
// read images.
std::vector<OptionSpec> PrepareOptionSpecs();

// The options above from `args`, the --input-profile file read (a bounded
// read); a bad value or an unreadable profile sets *error.
PrepareOptions ReadPrepareOptions(const ParsedArgs &args, std::string *error);

// `source` as a printable Image: 1 channel for a gray image, 3 for RGB, 4
// (C, M, Y, K ink amounts) for a CMYK image that no profile turns into RGB.
// In this order: the colors converted to sRGB (image_color.h), the alpha
// laid over white paper, the orientation applied (image_orient.h).
// False with one line naming `name` (the file as the user gave it) when the
// profile is bad or cannot be used, or when a CMYK image would be printed as
// inks without options.allowInks.
bool ToPrintable(SourceImage &&source, const PrepareOptions &options, const std::string &name, Image *image,
                 std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_IMAGE_PREPARE_H_
