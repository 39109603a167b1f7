// image_color.h: a decoded image's colors in sRGB (or, for a gray image, in
// gray with the sRGB tone curve), through Little CMS 2, from the profile the
// file embeds, the one the user gives or what a PNG's sRGB, gAMA and cHRM
// chunks say.
#ifndef KOHALF_TOOLS_KOHALF_IMAGE_COLOR_H_
#define KOHALF_TOOLS_KOHALF_IMAGE_COLOR_H_

#include <string>

#include "tools/kohalf/image_prepare.h"
#include "tools/kohalf/source_image.h"

namespace kohalf_tools {

// Converts the color samples of `source` in place, its alpha untouched: a
// gray image stays gray, an RGB one becomes sRGB, a CMYK one with a profile
// becomes sRGB (source->space turns kRgb) and one without stays CMYK. False
// with one line naming `name` (and the profile file when one is given) when
// the profile is damaged, does not fit the image or cannot be used.
bool ConvertToSrgb(SourceImage *source, const PrepareOptions &options, const std::string &name,
                   std::string *error);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_IMAGE_COLOR_H_
