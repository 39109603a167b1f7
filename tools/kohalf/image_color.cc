// image_color.cc: input color management with Little CMS 2. Every call
// makes its own lcms context, whose error handler keeps the first message
// for the one line the caller reports; nothing is printed and nothing is
// shared between threads.
#include "tools/kohalf/image_color.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kohalf_tools {
namespace {

struct LcmsErrors {
  std::string first;
};

void KeepFirstError(cmsContext context, cmsUInt32Number, const char *text) {
  auto *errors = static_cast<LcmsErrors *>(cmsGetContextUserData(context));
  if (errors != nullptr && errors->first.empty() && text != nullptr) errors->first = text;
}

struct ContextDeleter {
  void operator()(cmsContext c) const { cmsDeleteContext(c); }
};
struct ProfileDeleter {
  void operator()(void *p) const { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); }
};
struct TransformDeleter {
  void operator()(void *t) const { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(t)); }
};
struct CurveDeleter {
  void operator()(cmsToneCurve *c) const { cmsFreeToneCurve(c); }
};
using ContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, ContextDeleter>;
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;
using TransformPtr = std::unique_ptr<void, TransformDeleter>;
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveDeleter>;

const char *SpaceName(SourceSpace space) {
  return space == SourceSpace::kGray ? "gray" : space == SourceSpace::kRgb ? "RGB" : "CMYK";
}

int ColorSamples(SourceSpace space) {
  return space == SourceSpace::kGray ? 1 : space == SourceSpace::kRgb ? 3 : 4;
}

std::string ProfileSpaceName(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigGrayData: return "gray";
    case cmsSigRgbData: return "RGB";
    case cmsSigCmykData: return "CMYK";
    case cmsSigLabData: return "Lab";
    case cmsSigXYZData: return "XYZ";
    case cmsSigYCbCrData: return "YCbCr";
    default: break;
  }
  // The four characters of the signature, when they are printable.
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<uint32_t>(space) >> shift) & 0xFF);
    if (c < 0x20 || c > 0x7E) return "unknown";
    text += c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return "'" + text + "'";
}

cmsColorSpaceSignature SignatureOf(SourceSpace space) {
  return space == SourceSpace::kGray ? cmsSigGrayData : space == SourceSpace::kRgb ? cmsSigRgbData : cmsSigCmykData;
}

// The sRGB tone curve (IEC 61966-2-1) as lcms's parametric type 4.
CurvePtr SrgbCurve(cmsContext context) {
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return CurvePtr(cmsBuildParametricToneCurve(context, 4, params));
}

// A PNG's gAMA of about 1/2.2 with no cHRM is the sRGB encoding as far as
// this conversion goes (the difference is below one 8-bit step nearly
// everywhere); within 1 percent.
bool GammaIsSrgb(double gamma) { return std::fabs(gamma * 2.2 - 1) < 0.01; }

bool ValidChromaticity(const double xy[2]) {
  return std::isfinite(xy[0]) && std::isfinite(xy[1]) && xy[0] >= 0 && xy[0] <= 1 && xy[1] > 0 && xy[1] <= 1 &&
         xy[0] + xy[1] <= 1;
}

// What the image's colors are: a profile to convert from, or none (the
// samples are sRGB, or gray with its curve, or inks, as they stand).
struct InputSpace {
  ProfilePtr profile;
  std::string label;  // "the embedded ICC profile", "profile wide.icc", "the PNG gAMA chunk"
};

bool OpenProfile(cmsContext context, const std::vector<uint8_t> &bytes, const std::string &label, const SourceImage &source,
                 const std::string &name, LcmsErrors *errors, InputSpace *space, std::string *error) {
  if (bytes.size() < 128) {
    *error = name + ": " + label + " is damaged (" + std::to_string(bytes.size()) +
             " bytes, shorter than an ICC profile's header)";
    return false;
  }
  // lcms reads the tags only when a transform needs them: a profile cut
  // short would otherwise be found out as "cannot be used".
  const uint32_t declared = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  if (declared > bytes.size()) {
    *error = name + ": " + label + " is damaged (" + std::to_string(bytes.size()) + " bytes of the " +
             std::to_string(declared) + " its header gives)";
    return false;
  }
  ProfilePtr profile(cmsOpenProfileFromMemTHR(context, bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (profile == nullptr) {
    *error = name + ": " + label + " is damaged" + (errors->first.empty() ? "" : " (" + errors->first + ")");
    return false;
  }
  const cmsColorSpaceSignature pcs = cmsGetColorSpace(profile.get());
  if (pcs != SignatureOf(source.space)) {
    *error = name + ": " + label + " is for " + ProfileSpaceName(pcs) + " colors, and the image is " +
             SpaceName(source.space);
    return false;
  }
  const cmsProfileClassSignature kind = cmsGetDeviceClass(profile.get());
  if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass) {
    *error = name + ": " + label + " is a " +
             (kind == cmsSigLinkClass ? "device link" : kind == cmsSigAbstractClass ? "abstract" : "named color") +
             " profile, which does not describe an image's colors";
    return false;
  }
  space->profile = std::move(profile);
  space->label = label;
  return true;
}

// A profile built from a PNG's gAMA and cHRM chunks, as PNG defines
// them: decoding gamma 1 / gAMA, the cHRM white point
// and primaries (sRGB's without cHRM). Neither sRGB nor these chunks, or a
// gAMA of about 1/2.2 alone: none.
bool PngChunkSpace(cmsContext context, const SourceImage &source, const std::string &name, InputSpace *space,
                   std::string *error) {
  const PngColorChunks &png = source.png;
  if (png.srgb) return true;
  const bool gamma = png.hasGamma && std::isfinite(png.gamma) && png.gamma > 0;  // PNG: 0 is invalid, ignored
  const bool chroma = png.hasChromaticities && source.space == SourceSpace::kRgb;
  if (!gamma && !chroma) return true;
  if (!chroma && GammaIsSrgb(png.gamma)) return true;
  const std::string label = gamma && chroma ? "the PNG gAMA and cHRM chunks" : gamma ? "the PNG gAMA chunk" : "the PNG cHRM chunk";
  CurvePtr curve(gamma ? cmsBuildGamma(context, 1 / png.gamma) : SrgbCurve(context).release());
  if (curve == nullptr) {
    *error = name + ": " + label + " gives a gamma of " + std::to_string(png.gamma) + ", which is not usable";
    return false;
  }
  ProfilePtr profile;
  if (source.space == SourceSpace::kGray) {
    profile.reset(cmsCreateGrayProfileTHR(context, cmsD50_xyY(), curve.get()));
  } else {
    cmsCIExyY white{0.3127, 0.3290, 1};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    if (chroma) {
      if (!ValidChromaticity(png.white) || !ValidChromaticity(png.red) || !ValidChromaticity(png.green) ||
          !ValidChromaticity(png.blue)) {
        *error = name + ": the PNG cHRM chunk gives chromaticities outside the range of colors";
        return false;
      }
      white = {png.white[0], png.white[1], 1};
      primaries = {{png.red[0], png.red[1], 1}, {png.green[0], png.green[1], 1}, {png.blue[0], png.blue[1], 1}};
    }
    cmsToneCurve *curves[3] = {curve.get(), curve.get(), curve.get()};
    profile.reset(cmsCreateRGBProfileTHR(context, &white, &primaries, curves));
  }
  if (profile == nullptr) {
    *error = name + ": " + label + " describe" + (gamma && chroma ? "" : "s") + " no usable color space";
    return false;
  }
  space->profile = std::move(profile);
  space->label = label;
  return true;
}

cmsUInt32Number PixelType(SourceSpace space) {
  return space == SourceSpace::kGray ? TYPE_GRAY_8 : space == SourceSpace::kRgb ? TYPE_RGB_8 : TYPE_CMYK_8;
}

}  // namespace

bool ConvertToSrgb(SourceImage *source, const PrepareOptions &options, const std::string &name, std::string *error) {
  if (options.ignoreProfile) return true;
  const bool given = !options.inputProfile.empty();
  const PngColorChunks &png = source->png;
  if (!given && source->iccProfile.empty() && !png.srgb && !png.hasGamma && !png.hasChromaticities) {
    return true;  // untagged: sRGB
  }

  LcmsErrors errors;
  ContextPtr context(cmsCreateContext(nullptr, &errors));
  if (context == nullptr) {
    *error = name + ": cannot start color management (out of memory)";
    return false;
  }
  cmsContext ctx = context.get();
  cmsSetLogErrorHandlerTHR(ctx, KeepFirstError);

  InputSpace input;
  if (given) {
    if (!OpenProfile(ctx, options.inputProfileBytes, "profile " + options.inputProfile, *source, name, &errors, &input,
                     error)) {
      return false;
    }
  } else if (!source->iccProfile.empty()) {
    if (!OpenProfile(ctx, source->iccProfile, "the embedded ICC profile", *source, name, &errors, &input, error)) {
      return false;
    }
  } else if (!PngChunkSpace(ctx, *source, name, &input, error)) {
    return false;
  }
  if (input.profile == nullptr) return true;

  // The target: sRGB, or for gray a gray space with the sRGB tone curve,
  // so that a gray image stays one channel.
  const bool gray = source->space == SourceSpace::kGray;
  ProfilePtr target;
  if (gray) {
    CurvePtr curve = SrgbCurve(ctx);
    if (curve != nullptr) target.reset(cmsCreateGrayProfileTHR(ctx, cmsD50_xyY(), curve.get()));
  } else {
    target.reset(cmsCreate_sRGBProfileTHR(ctx));
  }
  const SourceSpace toSpace = gray ? SourceSpace::kGray : SourceSpace::kRgb;
  TransformPtr transform;
  if (target != nullptr) {
    transform.reset(cmsCreateTransformTHR(ctx, input.profile.get(), PixelType(source->space), target.get(),
                                          PixelType(toSpace), INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION));
  }
  if (transform == nullptr) {
    *error = name + ": " + input.label + " cannot be used" +
             (errors.first.empty() ? std::string(" (Little CMS refuses it)") : " (" + errors.first + ")");
    return false;
  }

  // Row by row, the alpha sample carried over.
  const int fromColor = ColorSamples(source->space), toColor = ColorSamples(toSpace);
  const int alpha = source->hasAlpha ? 1 : 0;
  const int fromStride = fromColor + alpha, toStride = toColor + alpha;
  const size_t width = static_cast<size_t>(source->width);
  const size_t rows = static_cast<size_t>(source->height);
  std::vector<uint8_t> in(width * fromColor), out(width * toColor);
  std::vector<uint8_t> converted;
  const bool inPlace = fromStride == toStride;
  if (!inPlace) converted.resize(width * rows * toStride);
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t *from = source->pixels.data() + y * width * fromStride;
    uint8_t *to = (inPlace ? source->pixels.data() : converted.data()) + y * width * toStride;
    const uint8_t *pixelsIn = from;
    if (alpha != 0) {
      for (size_t x = 0; x < width; ++x) std::memcpy(&in[x * fromColor], from + x * fromStride, fromColor);
      pixelsIn = in.data();
    }
    cmsDoTransform(transform.get(), pixelsIn, out.data(), static_cast<cmsUInt32Number>(width));
    for (size_t x = 0; x < width; ++x) {
      const uint8_t a = alpha != 0 ? from[x * fromStride + fromColor] : 0;
      std::memcpy(to + x * toStride, &out[x * toColor], toColor);
      if (alpha != 0) to[x * toStride + toColor] = a;
    }
  }
  if (!inPlace) source->pixels = std::move(converted);
  source->space = toSpace;
  return true;
}

}  // namespace kohalf_tools
