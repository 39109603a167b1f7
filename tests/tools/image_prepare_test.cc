// image_prepare_test.cc: a decoded image made printable: alpha over white,
// input profiles through Little CMS 2 (checked against lcms's own
// conversion), PNG gAMA/cHRM/sRGB chunks, refused profiles, the eight
// orientations, --rotate, and CMYK printed as inks.
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/kohalf/image_prepare.h"

namespace {

using kohalf_tools::Image;
using kohalf_tools::PrepareOptions;
using kohalf_tools::Rotation;
using kohalf_tools::SourceImage;
using kohalf_tools::SourceSpace;
using kohalf_tools::ToPrintable;

// The pixels are interleaved, with alpha last when there is one, and nothing here checks their
// number: the caller must pass width x height x samples of them. Orientation, profile and PNG
// chunks keep their defaults, and a test sets those it needs on the result.
SourceImage Source(SourceSpace space, int width, int height, bool alpha, std::vector<uint8_t> pixels) {
  SourceImage s;
  s.format = "PNG";
  s.width = width;
  s.height = height;
  s.space = space;
  s.hasAlpha = alpha;
  s.pixels = std::move(pixels);
  return s;
}

// Takes the source by value, so a test can prepare the same source again with other options. The
// check is an EXPECT because a function that returns a value can't use ASSERT; after a failure the
// caller goes on with whatever image was left.
Image Prepared(SourceImage source, const PrepareOptions &options = {}) {
  Image image;
  std::string error;
  EXPECT_TRUE(ToPrintable(std::move(source), options, "in.png", &image, &error)) << error;
  return image;
}

// The one line of a refusal (empty when the image was accepted).
std::string Refusal(SourceImage source, const PrepareOptions &options = {}) {
  // The empty string for an accepted image needs no check of its own: callers search the text for
  // a phrase, and a phrase is not found in "".
  Image image;
  std::string error;
  if (ToPrintable(std::move(source), options, "in.png", &image, &error)) return "";
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // rfind with position 0 can match only at the start, so this tests for a prefix: the message has
  // to begin with the name given to ToPrintable.
  EXPECT_EQ(error.rfind("in.png: ", 0), 0u) << error;
  return error;
}

// Asks lcms twice: with a null buffer it reports the size, then it fills a buffer of that size.
// The profile is closed here, so the caller hands it over and must not use or close the handle
// afterwards.
std::vector<uint8_t> Saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  std::vector<uint8_t> bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
  cmsCloseProfile(profile);
  return bytes;
}

// One curve serves all three channels. lcms stores its own copy in the profile, so the curve can
// be freed before the profile is used. The handle returned is open, and Saved or LcmsToSrgb closes
// it.
cmsHPROFILE RgbProfile(const cmsCIExyY &white, const cmsCIExyYTRIPLE &primaries, double gamma) {
  cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return p;
}

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1};
constexpr cmsCIExyYTRIPLE kWidePrimaries{{0.7347, 0.2653, 1}, {0.1152, 0.8264, 1}, {0.1566, 0.0177, 1}};
// The primaries expected when a PNG has gAMA but no cHRM. Each triple is x, y and a luminance of
// 1.
constexpr cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};

// A wide-gamut RGB profile (primaries near the spectrum locus, gamma 1.8).
std::vector<uint8_t> WideProfile() { return Saved(RgbProfile(kD65, kWidePrimaries, 1.8)); }

// A gamma of 1.0 gives linear light, and 2.2 serves where just the kind of the profile matters.
// The white is D50, the white of the ICC connection space.
std::vector<uint8_t> GrayProfile(double gamma) {
  cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return Saved(p);
}

// lcms's own conversion of `pixels` to sRGB, as the tool is to do it.
std::vector<uint8_t> LcmsToSrgb(cmsHPROFILE from, cmsUInt32Number type, const std::vector<uint8_t> &pixels,
                                int count) {
  // Closes `from` as well as its own profile, so every call needs a freshly opened handle. `count`
  // is in pixels, not bytes, and `type` tells lcms how many samples an input pixel has: three for
  // TYPE_RGB_8, four for TYPE_CMYK_8.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The intent and black point compensation are part of the expected result. Tests compare the
  // tool's output with this one for equality, so a change of either on one side alone can break
  // them.
  cmsHTRANSFORM t = cmsCreateTransform(from, type, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION);
  EXPECT_NE(t, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(count) * 3);
  cmsDoTransform(t, pixels.data(), out.data(), count);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(from);
  return out;
}

// Saturated and neutral colors, which a wide-gamut profile moves the most
// and the least.
const std::vector<uint8_t> kColors = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128,
                                      200, 120, 40, 30, 90, 210};
// The 24 samples of kColors in threes. The tests lay them out as 4 x 2 images, so a color added
// there changes this count and those sizes too.
constexpr int kColorCount = 8;

// Over white, a sample becomes (v * a + 255 * (255 - a)) / 255, rounded to nearest. Gray 50 at
// alpha 64 is (3200 + 48705) / 255 = 203.5, so 204. For inks white paper is 0, which leaves v * a
// / 255: 200 at alpha 128 gives 100, and 255 gives 128.
TEST(ImagePrepare, AlphaIsLaidOverWhitePaper) {
  struct Case {
    const char *what;
    SourceSpace space;
    std::vector<uint8_t> in, out;
    bool inks;
  } cases[] = {
      {"opaque", SourceSpace::kRgb, {10, 20, 30, 255}, {10, 20, 30}, false},
      {"transparent", SourceSpace::kRgb, {10, 20, 30, 0}, {255, 255, 255}, false},
      {"half", SourceSpace::kRgb, {0, 100, 200, 128}, {127, 177, 227}, false},
      {"gray, a quarter", SourceSpace::kGray, {50, 64}, {204}, false},
      {"gray, transparent black", SourceSpace::kGray, {0, 0}, {255}, false},
      {"inks, half: half the ink", SourceSpace::kCmyk, {200, 100, 0, 255, 128}, {100, 50, 0, 128}, true},
      {"inks, transparent: no ink", SourceSpace::kCmyk, {200, 100, 0, 255, 0}, {0, 0, 0, 0}, true},
  };
  for (const Case &c : cases) {
    PrepareOptions options;
    // CMYK without a profile is accepted only with this set, so the ink rows would be refused
    // without it.
    options.allowInks = c.inks;
    const Image image = Prepared(Source(c.space, 1, 1, true, c.in), options);
    // The image is a single pixel, so the number of expected samples is also the number of
    // channels, with alpha gone.
    EXPECT_EQ(image.channels, static_cast<int>(c.out.size())) << c.what;
    EXPECT_EQ(image.pixels, c.out) << c.what;
  }
}

TEST(ImagePrepare, EmbeddedOrGivenProfileConvertsAsLcmsDoes) {
  const std::vector<uint8_t> wide = WideProfile();
  // The profile is opened anew from its bytes because LcmsToSrgb closes the handle it gets. The
  // bytes in `wide` stay usable for the images below.
  const std::vector<uint8_t> expected =
      LcmsToSrgb(cmsOpenProfileFromMem(wide.data(), static_cast<cmsUInt32Number>(wide.size())), TYPE_RGB_8, kColors,
                 kColorCount);
  // The colors move: the conversion is not a no-op.
  int moved = 0;
  for (size_t i = 0; i < kColors.size(); ++i) moved += std::abs(expected[i] - kColors[i]);
  // Guards the comparisons that follow: if the profile hardly changed the colors, a tool that
  // skipped the conversion could pass them too.
  ASSERT_GT(moved, 100);

  SourceImage tagged = Source(SourceSpace::kRgb, 4, 2, false, kColors);
  tagged.iccProfile = wide;
  EXPECT_EQ(Prepared(tagged).pixels, expected) << "embedded";

  // --input-profile wins over the embedded profile, even one that would be refused.
  SourceImage mistagged = Source(SourceSpace::kRgb, 4, 2, false, kColors);
  // A gray profile on RGB pixels is refused when it is the one used, so success here shows that
  // the embedded profile was not even held against the image.
  mistagged.iccProfile = GrayProfile(2.2);
  PrepareOptions given;
  given.inputProfile = "wide.icc";
  given.inputProfileBytes = wide;
  EXPECT_EQ(Prepared(mistagged, given).pixels, expected) << "given";

  // With alpha: the colors convert the same and the alpha then goes over white.
  std::vector<uint8_t> withAlpha;
  // Only the first pixel is clear and the other seven are opaque. Expected values therefore need
  // no blending arithmetic: one pixel turns to paper white and the rest equal the plain
  // conversion.
  for (int i = 0; i < kColorCount; ++i) {
    withAlpha.insert(withAlpha.end(), kColors.begin() + 3 * i, kColors.begin() + 3 * i + 3);
    withAlpha.push_back(i == 0 ? 0 : 255);
  }
  SourceImage alpha = Source(SourceSpace::kRgb, 4, 2, true, withAlpha);
  alpha.iccProfile = wide;
  std::vector<uint8_t> expectedAlpha = expected;
  expectedAlpha[0] = expectedAlpha[1] = expectedAlpha[2] = 255;
  EXPECT_EQ(Prepared(alpha).pixels, expectedAlpha) << "alpha";

  // --ignore-profile: the samples as they stand.
  PrepareOptions ignore;
  ignore.ignoreProfile = true;
  // `tagged` still carries its profile, since Prepared worked on a copy above. The unchanged
  // samples thus come from the option and not from a missing profile.
  EXPECT_EQ(Prepared(tagged, ignore).pixels, kColors) << "ignored";
}

// The value 128 is 0.502 of full light, and the sRGB curve gives 1.055 * 0.502^(1/2.4) - 0.055 =
// 0.737, or 188 of 255. Black and white stay at the ends. The single channel matters as much as
// the values: a gray image must not grow to RGB by being converted.
TEST(ImagePrepare, GrayImageWithGrayProfileStaysOneChannelInTheSrgbCurve) {
  // Linear light 128/255 is sRGB 188.
  SourceImage gray = Source(SourceSpace::kGray, 3, 1, false, {0, 128, 255});
  gray.iccProfile = GrayProfile(1.0);
  const Image image = Prepared(gray);
  ASSERT_EQ(image.channels, 1);
  EXPECT_NEAR(image.pixels[0], 0, 1);
  EXPECT_NEAR(image.pixels[1], 188, 1);
  EXPECT_NEAR(image.pixels[2], 255, 1);
}

TEST(ImagePrepare, PngColorChunks) {
  const std::vector<uint8_t> linearMid = {128, 128, 128};
  struct Case {
    const char *what;
    kohalf_tools::PngColorChunks png;
    SourceSpace space;
    std::vector<uint8_t> in, out;  // out within 1
  } cases[] = {
      {"sRGB chunk wins over gAMA", {.srgb = true, .hasGamma = true, .gamma = 1.0}, SourceSpace::kRgb, linearMid, linearMid},
      {"gAMA 1/2.2 alone is sRGB", {.hasGamma = true, .gamma = 0.45455}, SourceSpace::kRgb, linearMid, linearMid},
      {"gAMA 0 is ignored", {.hasGamma = true, .gamma = 0}, SourceSpace::kRgb, linearMid, linearMid},
      {"gAMA 1: linear", {.hasGamma = true, .gamma = 1.0}, SourceSpace::kRgb, linearMid, {188, 188, 188}},
      {"gAMA 1 on gray", {.hasGamma = true, .gamma = 1.0}, SourceSpace::kGray, {128}, {188}},
      {"gAMA 1/2.2 on gray", {.hasGamma = true, .gamma = 0.45455}, SourceSpace::kGray, {77}, {77}},
  };
  for (const Case &c : cases) {
    SourceImage s = Source(c.space, 1, 1, false, c.in);
    s.png = c.png;
    const Image image = Prepared(s);
    // An ASSERT, because the loop below indexes the pixels by the expected size.
    ASSERT_EQ(image.pixels.size(), c.out.size()) << c.what;
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_NEAR(image.pixels[i], c.out[i], 1) << c.what;
  }

  // gAMA and cHRM: the profile PNG defines by them.
  SourceImage wide = Source(SourceSpace::kRgb, 4, 2, false, kColors);
  wide.png.hasGamma = true;
  // The inverse of the 1.8 passed to RgbProfile below. Together with the same white and primaries,
  // both paths describe one color space, and the results may differ by 1 because the two profiles
  // are built separately.
  wide.png.gamma = 1 / 1.8;
  wide.png.hasChromaticities = true;
  const double white[2] = {kD65.x, kD65.y};
  const double red[2] = {kWidePrimaries.Red.x, kWidePrimaries.Red.y};
  const double green[2] = {kWidePrimaries.Green.x, kWidePrimaries.Green.y};
  const double blue[2] = {kWidePrimaries.Blue.x, kWidePrimaries.Blue.y};
  std::copy(white, white + 2, wide.png.white);
  std::copy(red, red + 2, wide.png.red);
  std::copy(green, green + 2, wide.png.green);
  std::copy(blue, blue + 2, wide.png.blue);
  const std::vector<uint8_t> fromChunks = Prepared(wide).pixels;
  const std::vector<uint8_t> fromProfile = LcmsToSrgb(RgbProfile(kD65, kWidePrimaries, 1.8), TYPE_RGB_8, kColors, kColorCount);
  ASSERT_EQ(fromChunks.size(), fromProfile.size());
  for (size_t i = 0; i < fromChunks.size(); ++i) EXPECT_NEAR(fromChunks[i], fromProfile[i], 1) << i;

  // gAMA alone with sRGB's primaries: the same as a profile built so.
  SourceImage gammaOnly = Source(SourceSpace::kRgb, 4, 2, false, kColors);
  gammaOnly.png.hasGamma = true;
  gammaOnly.png.gamma = 1 / 1.8;
  const std::vector<uint8_t> fromGamma = LcmsToSrgb(RgbProfile(kD65, kSrgbPrimaries, 1.8), TYPE_RGB_8, kColors, kColorCount);
  const std::vector<uint8_t> got = Prepared(gammaOnly).pixels;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], fromGamma[i], 1) << i;

  // A cHRM no color space has is refused, not printed as sRGB.
  wide.png.green[1] = 0;
  EXPECT_NE(Refusal(wide).find("cHRM"), std::string::npos);
}

// Works on its own copy, so the full profile stays whole for the other rows. `size` should not
// exceed the length, as resize would then pad with zeros instead of cutting.
std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Each bad profile is tried twice, embedded and given as an option, and must be refused for the
// same reason with a different name for the culprit. The rows separate a sound profile of the
// wrong color space from bytes that are no usable profile.
TEST(ImagePrepare, BadOrMismatchedProfilesAreRefusedInOneLine) {
  const std::vector<uint8_t> wide = WideProfile();
  // An ICC header is 128 bytes. These 300 get past a check of the length and must fail on their
  // contents, while the 40-byte row fails on length alone.
  std::vector<uint8_t> garbage(300, 0x5A);
  cmsHPROFILE abstract = cmsCreateBCHSWabstractProfile(17, 0, 0, 0, 0, 6504, 6504);
  struct Case {
    const char *what;
    SourceSpace space;
    std::vector<uint8_t> profile;
    const char *says;
  } cases[] = {
      {"RGB profile on gray", SourceSpace::kGray, wide, "is for RGB colors, and the image is gray"},
      {"gray profile on RGB", SourceSpace::kRgb, GrayProfile(2.2), "is for gray colors, and the image is RGB"},
      {"RGB profile on CMYK", SourceSpace::kCmyk, wide, "is for RGB colors, and the image is CMYK"},
      {"Lab abstract profile", SourceSpace::kRgb, Saved(abstract), "is for Lab colors"},
      {"not a profile", SourceSpace::kRgb, garbage, "is damaged"},
      {"cut short", SourceSpace::kRgb, Truncated(wide, wide.size() / 2), "damaged"},
      {"shorter than a header", SourceSpace::kRgb, Truncated(wide, 40), "shorter than an ICC profile's header"},
  };
  for (const Case &c : cases) {
    const int samples = c.space == SourceSpace::kGray ? 1 : c.space == SourceSpace::kRgb ? 3 : 4;
    SourceImage s = Source(c.space, 1, 1, false, std::vector<uint8_t>(samples, 100));
    s.iccProfile = c.profile;
    PrepareOptions options;
    // With inks allowed, the CMYK row can't be refused for lack of that permission, and the
    // message has to be about the profile.
    options.allowInks = true;
    const std::string embedded = Refusal(s, options);
    EXPECT_NE(embedded.find("the embedded ICC profile"), std::string::npos) << c.what << ": " << embedded;
    EXPECT_NE(embedded.find(c.says), std::string::npos) << c.what << ": " << embedded;

    // Given with --input-profile, the message names the file.
    s.iccProfile.clear();
    options.inputProfile = "bad.icc";
    options.inputProfileBytes = c.profile;
    const std::string given = Refusal(s, options);
    EXPECT_NE(given.find("profile bad.icc"), std::string::npos) << c.what << ": " << given;
    EXPECT_NE(given.find(c.says), std::string::npos) << c.what << ": " << given;
  }
}

// A 3 x 2 gray image of the letters a..f, as its rows joined by '/'.
SourceImage Letters(int orientation) {
  // The samples are character codes, so Layout can read the result back as text. With no profile
  // and no alpha they pass through unchanged, and only their places can differ.
  SourceImage s = Source(SourceSpace::kGray, 3, 2, false, {'a', 'b', 'c', 'd', 'e', 'f'});
  s.orientation = orientation;
  return s;
}

// Goes through Row for each line and so assumes nothing about how rows lie in memory. It reads one
// byte per pixel, which suits one-channel images only.
std::string Layout(const Image &image) {
  std::string text;
  for (int y = 0; y < image.height; ++y) {
    if (y > 0) text += '/';
    text.append(reinterpret_cast<const char *>(image.Row(y)), image.width);
  }
  return text;
}

TEST(ImagePrepare, FileOrientationsOneToEight) {
  // Entry 0 is a filler so that the index is the orientation number. Orientation 6 is a clockwise
  // quarter turn: the left column read upwards, d then a, becomes the top row, which gives
  // da/eb/fc.
  const char *expected[] = {"",        "abc/def",  "cba/fed",  "fed/cba", "def/abc",
                            "ad/be/cf", "da/eb/fc", "fc/eb/da", "cf/be/ad"};
  for (int o = 1; o <= 8; ++o) EXPECT_EQ(Layout(Prepared(Letters(o))), expected[o]) << "orientation " << o;
  EXPECT_EQ(Layout(Prepared(Letters(0))), "abc/def") << "an unknown value is taken as stored";
  EXPECT_EQ(Layout(Prepared(Letters(9))), "abc/def");

  // RGB pixels move whole.
  SourceImage rgb = Source(SourceSpace::kRgb, 2, 1, false, {1, 2, 3, 4, 5, 6});
  rgb.orientation = 6;
  const Image turned = Prepared(rgb);
  EXPECT_EQ(turned.width, 1);
  // Turned clockwise, the left pixel lands on top, so the bytes keep their order while the size
  // goes from 2 x 1 to 1 x 2. Moving single samples instead of whole pixels would mix the colors.
  EXPECT_EQ(turned.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

// The option works on the picture as its orientation shows it. With orientation 6 the letters
// stand as da/eb/fc, 2 wide and 3 high: they stay on a portrait page, and on a landscape page an
// anticlockwise turn brings them to abc/def. Orientation 8 and then 90 degrees cancel out in the
// same way.
TEST(ImagePrepare, RotateOption) {
  struct Case {
    int orientation;
    Rotation rotation;
    int pageWidth, pageHeight;
    const char *layout;
  } cases[] = {
      // auto: a landscape image on a portrait page is turned anticlockwise...
      {1, Rotation::kAuto, 100, 200, "cf/be/ad"},
      // ...not on a landscape page, nor without a page.
      {1, Rotation::kAuto, 200, 100, "abc/def"},
      {1, Rotation::kAuto, 0, 0, "abc/def"},
      // auto looks at the image as its file orientation shows it.
      {6, Rotation::kAuto, 100, 200, "da/eb/fc"},
      {6, Rotation::kAuto, 200, 100, "abc/def"},
      // Explicit angles turn clockwise after the file's orientation, whatever the page.
      {1, Rotation::k0, 100, 200, "abc/def"},
      {1, Rotation::k90, 100, 200, "da/eb/fc"},
      {1, Rotation::k180, 0, 0, "fed/cba"},
      {1, Rotation::k270, 200, 100, "cf/be/ad"},
      {2, Rotation::k90, 0, 0, "fc/eb/da"},
      {8, Rotation::k90, 0, 0, "abc/def"},
  };
  for (const Case &c : cases) {
    PrepareOptions options;
    options.rotation = c.rotation;
    options.pageWidth = c.pageWidth;
    options.pageHeight = c.pageHeight;
    EXPECT_EQ(Layout(Prepared(Letters(c.orientation), options)), c.layout)
        << "orientation " << c.orientation << ", rotate " << static_cast<int>(c.rotation) << ", page "
        << c.pageWidth << "x" << c.pageHeight;
  }
}

TEST(ImagePrepare, CmykWithoutProfileIsItsInksWhereAllowed) {
  const std::vector<uint8_t> inks = {255, 0, 0, 0, 0, 40, 200, 255};
  PrepareOptions print;
  print.allowInks = true;
  const Image image = Prepared(Source(SourceSpace::kCmyk, 2, 1, false, inks), print);
  EXPECT_EQ(image.channels, 4);
  // Exact equality: without a profile the inks must reach the printer's side with no conversion or
  // rounding.
  EXPECT_EQ(image.pixels, inks);

  const std::string refused = Refusal(Source(SourceSpace::kCmyk, 2, 1, false, inks));
  EXPECT_NE(refused.find("CMYK"), std::string::npos) << refused;
  EXPECT_NE(refused.find("--input-profile"), std::string::npos) << refused;
}

TEST(ImagePrepare, CmykWithProfileBecomesSrgb) {
  const char *path = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  cmsHPROFILE cmyk = cmsOpenProfileFromFile(path, "r");
  // The profile comes from an installed Ghostscript, so the test is skipped where the file can't
  // be opened. The skip also leaves the function before the null handle is used.
  if (cmyk == nullptr) GTEST_SKIP() << "no CMYK profile at " << path << " to test with";
  std::vector<uint8_t> bytes = Saved(cmyk);
  // Six pixels of four inks, 0 being none and 255 full: cyan, magenta, black, bare paper, a
  // mixture and bare paper again.
  const std::vector<uint8_t> inks = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 60, 20, 90, 10, 0, 0, 0, 0};
  const std::vector<uint8_t> expected =
      LcmsToSrgb(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())), TYPE_CMYK_8, inks, 6);
  SourceImage s = Source(SourceSpace::kCmyk, 3, 2, false, inks);
  s.format = "JPEG";
  s.iccProfile = bytes;
  const Image image = Prepared(s);  // printable without allowInks: it is RGB now
  EXPECT_EQ(image.channels, 3);
  EXPECT_EQ(image.pixels, expected);
  // Three samples a pixel put the fourth pixel, the first without ink, at index 9.
  EXPECT_EQ(image.pixels[9], 255) << "no ink is white";
}

TEST(ImagePrepare, ReadOptions) {
  // A writable array, because mkdtemp replaces the trailing X letters in place with the name it
  // made.
  char folder[] = "/tmp/image_prepare_testXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::vector<uint8_t> wide = WideProfile();
  std::FILE *f = std::fopen((dir + "/wide.icc").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(wide.data(), 1, wide.size(), f);
  std::fclose(f);
  // A sparse file past the limit: refused from its size, before reading it.
  f = std::fopen((dir + "/huge.icc").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Extends the empty file to one byte over the limit without writing any data, so the test needs
  // neither the disk space nor the time for a real file of that size.
  ASSERT_EQ(ftruncate(fileno(f), static_cast<off_t>(kohalf_tools::kMaxProfileBytes + 1)), 0);
  std::fclose(f);

  struct Case {
    std::vector<std::string> argv;
    const char *error;  // a part of the message, or "" for none
  } cases[] = {
      {{}, ""},
      {{"--rotate", "270"}, ""},
      {{"--rotate=auto"}, ""},
      {{"--rotate", "45"}, "--rotate '45' is not known (auto, 0, 90, 180, 270)"},
      {{"--input-profile", dir + "/wide.icc"}, ""},
      {{"--input-profile", dir + "/none.icc"}, "none.icc"},
      {{"--input-profile", dir + "/huge.icc"}, "huge.icc"},
      {{"--input-profile", dir}, "a folder, not a profile file"},
      {{"--input-profile", dir + "/wide.icc", "--ignore-profile"}, "exclude each other"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words = {"kohalf"};
    words.insert(words.end(), c.argv.begin(), c.argv.end());
    std::vector<char *> argv;
    // The pointers lead into the strings of `words`, so that vector must not grow or change once
    // this loop has run.
    for (std::string &w : words) argv.push_back(w.data());
    kohalf_tools::ParsedArgs args;
    std::string error;
    // Every row has to parse, even those with an expected error: the values are judged later, by
    // ReadPrepareOptions, and its message is what the table describes.
    ASSERT_TRUE(kohalf_tools::ParseArgs(static_cast<int>(argv.size()), argv.data(), 1,
                                        kohalf_tools::PrepareOptionSpecs(), &args, &error))
        << error;
    const PrepareOptions options = kohalf_tools::ReadPrepareOptions(args, &error);
    const std::string what = c.argv.empty() ? "(none)" : c.argv[0] + " " + (c.argv.size() > 1 ? c.argv[1] : "");
    if (*c.error == 0) {
      EXPECT_EQ(error, "") << what;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << what << ": " << error;
    }
    if (c.argv.size() == 2 && c.argv[1] == "270") {
      EXPECT_EQ(options.rotation, Rotation::k270);
    }
    if (c.argv.size() == 2 && error.empty() && c.argv[0] == "--input-profile") {
      EXPECT_EQ(options.inputProfileBytes, wide);
      EXPECT_EQ(options.inputProfile, c.argv[1]);
    }
  }
  // The files go first, because rmdir removes only an empty folder.
  std::remove((dir + "/wide.icc").c_str());
  std::remove((dir + "/huge.icc").c_str());
  rmdir(folder);
}

}  // namespace
