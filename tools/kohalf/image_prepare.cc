// image_prepare.cc: the plainest form: no profile is read, alpha is
// dropped, the file's orientation is not applied.
#include "tools/kohalf/image_prepare.h"

#include <utility>

namespace kohalf_tools {

std::vector<OptionSpec> PrepareOptionSpecs() { return {}; }

PrepareOptions ReadPrepareOptions(const ParsedArgs &, std::string *) { return {}; }

bool ToPrintable(SourceImage &&source, const PrepareOptions &, const std::string &name, Image *image,
                 std::string *error) {
  const int samples = source.Samples();
  const int channels = samples - (source.hasAlpha ? 1 : 0);
  if (channels == 4) {
    *error = name + ": CMYK images are not printed yet";
    return false;
  }
  Image out = Image::Make(source.width, source.height, channels);
  const size_t pixels = static_cast<size_t>(source.width) * source.height;
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < channels; ++c) out.pixels[i * channels + c] = source.pixels[i * samples + c];
  }
  *image = std::move(out);
  return true;
}

}  // namespace kohalf_tools
