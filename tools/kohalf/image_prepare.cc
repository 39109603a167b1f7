// image_prepare.cc: the options of the image commands that concern the
// file's colors and orientation, and the steps that make a decoded image
// printable.
#include "tools/kohalf/image_prepare.h"

#include <new>
#include <utility>

#include "tools/kohalf/image_color.h"
#include "tools/kohalf/image_orient.h"
#include "tools/resgen/pack.h"

namespace kohalf_tools {
namespace {

// Alpha over white paper, in the encoded values of the converted image
// (sRGB or gray with the sRGB curve), which is what most viewers show on a
// white page: v' = (v a + 255 (255 - a)) / 255, rounded. For inks white
// paper is no ink: v' = v a / 255.
// It comes after the conversion, so that a transparent pixel is exactly the
// paper whatever the profile makes of white.
Image OverWhite(SourceImage &&source) {
  const int color = source.Samples() - (source.hasAlpha ? 1 : 0);
  if (!source.hasAlpha) {  // the samples as they are, not copied
    Image out;
    out.width = source.width;
    out.height = source.height;
    out.channels = color;
    out.pixels = std::move(source.pixels);
    out.view = std::move(source.view);
    return out;
  }
  const int stride = source.Samples();
  const bool inks = source.space == SourceSpace::kCmyk;
  Image out = Image::Make(source.width, source.height, color);
  const size_t pixels = static_cast<size_t>(source.width) * source.height;
  const uint8_t *from = source.pixels.data();
  uint8_t *to = out.pixels.data();
  for (size_t i = 0; i < pixels; ++i, from += stride, to += color) {
    const uint32_t a = from[color];
    for (int c = 0; c < color; ++c) {
      const uint32_t paper = inks ? 0 : 255 * (255 - a);
      to[c] = static_cast<uint8_t>((from[c] * a + paper + 127) / 255);
    }
  }
  return out;
}

}  // namespace

std::vector<OptionSpec> PrepareOptionSpecs() {
  return {
      {"input-profile", "FILE",
       "ICC profile of the images' colors, used instead of the one they embed; without either, a "
       "PNG's sRGB, gAMA and cHRM chunks count, and an untagged image is sRGB. The colors are "
       "converted to sRGB (perceptual, black-point compensation); a profile that is damaged or "
       "does not fit the image refuses it. A CMYK image without a profile is printed as its inks (print only)"},
      {"ignore-profile", nullptr,
       "take the images' samples as sRGB (gray, or CMYK inks) as they stand, whatever profile they carry"},
      {"rotate", "auto|0|90|180|270",
       "turn the image clockwise by this much after the turn or mirror its file asks for; auto "
       "(the default) turns an image whose long side runs across the page's short side a quarter "
       "anticlockwise. Transparent parts print as white paper (alpha laid over white in the "
       "converted sRGB values)"},
  };
}

PrepareOptions ReadPrepareOptions(const ParsedArgs &args, std::string *error) {
  PrepareOptions options;
  options.ignoreProfile = args.Has("ignore-profile");
  if (auto rotate = args.Get("rotate")) {
    if (*rotate == "auto") {
      options.rotation = Rotation::kAuto;
    } else if (*rotate == "0") {
      options.rotation = Rotation::k0;
    } else if (*rotate == "90") {
      options.rotation = Rotation::k90;
    } else if (*rotate == "180") {
      options.rotation = Rotation::k180;
    } else if (*rotate == "270") {
      options.rotation = Rotation::k270;
    } else {
      *error = "--rotate '" + *rotate + "' is not known (auto, 0, 90, 180, 270)";
      return options;
    }
  }
  if (auto profile = args.Get("input-profile")) {
    if (options.ignoreProfile) {
      *error = "--input-profile and --ignore-profile exclude each other";
      return options;
    }
    if (profile->empty()) {
      *error = "--input-profile needs a file";
      return options;
    }
    options.inputProfile = *profile;
    if (!kohalf_resources::ReadFileBytes(*profile, kMaxProfileBytes, "profile", &options.inputProfileBytes,
                                         error)) {
      return options;
    }
  }
  return options;
}

bool ToPrintable(SourceImage &&source, const PrepareOptions &options, const std::string &name, Image *image,
                 std::string *error) {
  const uint64_t expected = static_cast<uint64_t>(source.width > 0 ? source.width : 0) *
                            static_cast<uint64_t>(source.height > 0 ? source.height : 0) * source.Samples();
  if (source.width <= 0 || source.height <= 0 || (source.view == nullptr && source.pixels.size() != expected)) {
    *error = name + ": the decoded image is " + std::to_string(source.width) + " x " + std::to_string(source.height) +
             " pixels with " + std::to_string(source.pixels.size()) + " samples, which do not agree";
    return false;
  }
  // Samples read in place are taken out of the file only when a profile
  // would change them.
  const PngColorChunks &png = source.png;
  if (source.view != nullptr && !options.ignoreProfile &&
      (!options.inputProfile.empty() || !source.iccProfile.empty() || png.srgb || png.hasGamma ||
       png.hasChromaticities)) {
    try {
      source.pixels.assign(source.view.get(), source.view.get() + expected);
    } catch (const std::bad_alloc &) {
      *error = name + ": image does not fit in memory";
      return false;
    }
    source.view.reset();
  }
  if (!ConvertToSrgb(&source, options, name, error)) return false;
  if (source.space == SourceSpace::kCmyk && !options.allowInks) {
    const std::string kind = source.format.empty() ? "CMYK" : "CMYK " + source.format;
    *error = name + ": a " + kind + " image without a color profile is printed as its inks by "
             "kohalf print only; give its profile with --input-profile FILE to convert it to RGB";
    return false;
  }
  const int orientation = FinalOrientation(source.width, source.height, source.orientation, options);
  Image flat = OverWhite(std::move(source));
  source = SourceImage();  // the decoded samples are no longer needed
  *image = Oriented(std::move(flat), orientation);
  return true;
}

}  // namespace kohalf_tools
