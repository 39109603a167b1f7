// image_read_test.cc: the tools' image reader. Every format and variant it
// reads decodes to the samples written (exactly for the lossless formats,
// within a stated tolerance for the lossy ones), with its orientation and
// its profile; damaged files, formats not read and images past the budget
// are refused with one line naming the file; the format comes from the
// contents, not the name; pipes, FIFOs and standard input work through the
// commands. The fixtures are made here, through the same libraries.
#include "tools/kohalf/image_read.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/image_fixtures.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/image_prepare.h"
#include "tools/kohalf/png_io.h"

namespace {

namespace fs = std::filesystem;
using kohalf_fixtures::Bytes;
using kohalf_fixtures::Concat;
using kohalf_fixtures::Pattern;
using kohalf_fixtures::Text;
using kohalf_testing::TempDir;
using kohalf_tools::SourceImage;
using kohalf_tools::SourceSpace;

// Holds the result by value, so one decode can be checked in several steps. `error` has a meaning
// when `ok` is false.
struct Decoded {
  bool ok;
  SourceImage image;
  std::string error;
};

// Decodes from memory without touching a file. `name` serves only as the label in front of an
// error; a budget left out means the default limits.
Decoded Decode(const Bytes &bytes, const kohalf_tools::ImageBudget &budget = {}, const std::string &name = "x") {
  Decoded d;
  d.ok = kohalf_tools::DecodeSourceImage(bytes.data(), bytes.size(), name, budget, &d.image, &d.error);
  return d;
}

// `start` holds the file's name and the beginning of the reason. The rest of the message often
// comes from a library, whose wording may vary, so only the beginning and the absence of a line
// break are fixed.
void ExpectOneLineRefusal(const Decoded &d, const std::string &start) {
  SCOPED_TRACE(start);
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(d.error.starts_with(start)) << d.error;
  EXPECT_EQ(d.error.find('\n'), std::string::npos) << d.error;
}

// The stream is a temporary that is closed at the end of the statement, so the file is complete
// when the function returns. An existing file is replaced, which lets a test reuse one path.
void WriteFile(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Samples packed `depth` bits each, rows starting on a byte, as PNG keeps them.
Bytes Pack(const Bytes &values, int width, int height, int depth) {
  // Rounds up to whole bytes: 7 pixels of 1 bit take 1 byte, of 2 bits take 2 and of 4 bits take
  // 4.
  const size_t rowBytes = (static_cast<size_t>(width) * depth + 7) / 8;
  Bytes out(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t bit = static_cast<size_t>(x) * depth;
      // The first sample goes into the high bits. With 2 bits each, the second sample starts at
      // bit 2 and is shifted by 8 - 2 - 2 = 4. The depth must divide 8, since a sample is never
      // split over two bytes, and each value must fit its depth, or it would spill into its
      // neighbor.
      out[y * rowBytes + bit / 8] |= static_cast<uint8_t>(values[y * width + x] << (8 - depth - bit % 8));
    }
  }
  return out;
}

// High byte first, the order in which PNG stores 16-bit samples.
Bytes BigEndian16(const std::vector<uint16_t> &values) {
  Bytes out;
  for (uint16_t v : values) out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  return out;
}

// In the machine's own byte order, which is what libtiff takes from a program; it does any
// swapping for the file itself.
Bytes Native16(const std::vector<uint16_t> &values) {
  Bytes out(values.size() * 2);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

std::vector<uint16_t> Wide(size_t count) {
  std::vector<uint16_t> v(count);
  // The cast wraps the sum at 65536: sample 7 is 55433 + 12345 = 67778, kept as 2242. The high and
  // low bytes both vary, so swapped bytes or a wrong step between samples would show.
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<uint16_t>(i * 7919 + 12345);
  return v;
}

// 16-bit samples as 8 bits, rounded to nearest.
Bytes Narrow(const std::vector<uint16_t> &values) {
  Bytes out;
  // Half the divisor is added first, so the division rounds. 2242 becomes (571710 + 32767) / 65535
  // = 9, where taking just the high byte would give 8.
  for (uint16_t v : values) out.push_back(static_cast<uint8_t>((v * 255u + 32767) / 65535));
  return out;
}

// One fixture with all that decoding it must yield. A tolerance of 0 demands equal samples and
// suits the lossless formats.
struct Case {
  std::string name;
  Bytes file;
  std::string format;
  SourceSpace space;
  bool alpha;
  int width, height;
  Bytes expected;  // samples, alpha last
  int tolerance = 0;
};

// The ASSERTs come in an order that makes the later steps possible: a written file, a successful
// decode, then equal sizes before samples are indexed. A failure leaves only this function, so the
// caller's loop still tries its remaining cases.
void ExpectDecodes(const Case &c) {
  SCOPED_TRACE(c.name);
  ASSERT_FALSE(c.file.empty()) << "the fixture was not written";
  const Decoded d = Decode(c.file);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.image.format, c.format);
  EXPECT_EQ(d.image.width, c.width);
  EXPECT_EQ(d.image.height, c.height);
  EXPECT_EQ(d.image.space, c.space);
  EXPECT_EQ(d.image.hasAlpha, c.alpha);
  ASSERT_EQ(d.image.pixels.size(), c.expected.size());
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < c.expected.size(); ++i) {
    const int diff = std::abs(d.image.pixels[i] - c.expected[i]);
    // Keeps the first of the largest differences, so a failure reports one sample with its index
    // instead of a line for each wrong sample.
    if (diff > worst) worst = diff, at = i;
  }
  EXPECT_LE(worst, c.tolerance) << "sample " << at << ": " << int{d.image.pixels[at]} << " for "
                                << int{c.expected[at]};
}

// --- PNG --------------------------------------------------------------------

std::vector<Case> PngCases() {
  using kohalf_fixtures::PngSpec;
  using kohalf_fixtures::WritePng;
  std::vector<Case> cases;
  // Adds an 8-bit image whose written rows are also the expected samples. `samples` has to match
  // the color type, alpha included.
  const auto plain = [&](const char *name, int type, int samples, bool interlaced, SourceSpace space, bool alpha) {
    PngSpec s;
    s.colorType = type;
    // 7 x 5 is odd both ways, so packed rows end inside a byte and interlaced passes are uneven.
    s.rows = Pattern(7, 5, samples);
    s.interlaced = interlaced;
    cases.push_back({name, WritePng(s), "PNG", space, alpha, 7, 5, s.rows});
  };
  plain("rgb 8", PNG_COLOR_TYPE_RGB, 3, false, SourceSpace::kRgb, false);
  plain("gray 8", PNG_COLOR_TYPE_GRAY, 1, false, SourceSpace::kGray, false);
  plain("rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 4, false, SourceSpace::kRgb, true);
  plain("gray+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 2, false, SourceSpace::kGray, true);
  plain("rgb 8 interlaced", PNG_COLOR_TYPE_RGB, 3, true, SourceSpace::kRgb, false);
  for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY_ALPHA}) {
    PngSpec s;
    s.colorType = type;
    s.depth = 16;
    s.interlaced = type == PNG_COLOR_TYPE_GRAY_ALPHA;
    // The number of 16-bit samples: 105 for RGB, 70 for gray with alpha.
    const auto wide = Wide(7 * 5 * (type == PNG_COLOR_TYPE_RGB ? 3 : 2));
    s.rows = BigEndian16(wide);
    cases.push_back({type == PNG_COLOR_TYPE_RGB ? "rgb 16" : "gray+alpha 16 interlaced", WritePng(s), "PNG",
                     type == PNG_COLOR_TYPE_RGB ? SourceSpace::kRgb : SourceSpace::kGray,
                     type == PNG_COLOR_TYPE_GRAY_ALPHA, 7, 5, Narrow(wide)});
  }
  // Gray of 1, 2 and 4 bits, spread over 0..255.
  for (int depth : {1, 2, 4}) {
    // The largest level, 1, 3 or 15. Each divides 255, so the scaling below is exact: level 2 of 2
    // bits is 2 * 255 / 3 = 170. Adding i / 7 to the pattern shifts it from row to row, which
    // would reveal rows taken in the wrong order.
    const int top = (1 << depth) - 1;
    Bytes values(35), expected(35);
    for (int i = 0; i < 35; ++i) {
      values[i] = static_cast<uint8_t>((i * 5 + i / 7) % (top + 1));
      expected[i] = static_cast<uint8_t>(values[i] * 255 / top);
    }
    PngSpec s;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    s.depth = depth;
    s.rows = Pack(values, 7, 5, depth);
    cases.push_back({"gray " + std::to_string(depth), WritePng(s), "PNG", SourceSpace::kGray, false, 7, 5, expected});
  }
  // Palettes, 8 and 4 bits, with and without transparency.
  for (int depth : {8, 4}) {
    PngSpec s;
    s.colorType = PNG_COLOR_TYPE_PALETTE;
    s.depth = depth;
    // Six entries, so the indices fit 4 bits as well as 8. The three channels run differently, the
    // last entry being 200, 100, 72, and an exchange of channels would show.
    for (int i = 0; i < 6; ++i) {
      s.palette.push_back({static_cast<png_byte>(i * 40), static_cast<png_byte>(250 - i * 30), static_cast<png_byte>(i * 13 + 7)});
    }
    // Fewer alphas than palette entries, which PNG allows: entries past the end of the list are
    // opaque. The expected alpha below follows that, so indices 3 to 5 get 255.
    if (depth == 8) s.trnsAlpha = {0, 128, 255};
    Bytes indices(35), expected;
    for (int i = 0; i < 35; ++i) {
      indices[i] = static_cast<uint8_t>((i * 3 + i / 7) % 6);
      const png_color &p = s.palette[indices[i]];
      expected.insert(expected.end(), {p.red, p.green, p.blue});
      if (depth == 8) expected.push_back(indices[i] < 3 ? s.trnsAlpha[indices[i]] : 255);
    }
    // With 8 bits, packing gives back the indices unchanged, so both depths can share this line.
    s.rows = Pack(indices, 7, 5, depth);
    cases.push_back({"palette " + std::to_string(depth), WritePng(s), "PNG", SourceSpace::kRgb, depth == 8, 7, 5,
                     expected});
  }
  {
    // A gray tRNS value: that gray transparent, the others opaque.
    PngSpec s;
    s.colorType = PNG_COLOR_TYPE_GRAY;
    s.rows = Pattern(7, 5, 1);
    s.trnsGray = s.rows[3];
    Bytes expected;
    // The transparency goes by value, not by place: any pixel with the same gray as the fourth one
    // is clear too. The decoded image therefore gains an alpha channel the rows never had.
    for (uint8_t v : s.rows) expected.insert(expected.end(), {v, static_cast<uint8_t>(v == s.rows[3] ? 0 : 255)});
    cases.push_back({"gray with tRNS", WritePng(s), "PNG", SourceSpace::kGray, true, 7, 5, expected});
  }
  return cases;
}

TEST(ImageRead, PngOfEveryColorTypeAndDepthDecodesToItsSamples) {
  for (const Case &c : PngCases()) ExpectDecodes(c);
}

TEST(ImageRead, PngColorChunksAndProfileAreKept) {
  kohalf_fixtures::PngSpec s;
  s.rows = Pattern(7, 5, 3);
  s.gamma = 0.5;
  s.chrm = true;
  const Decoded tagged = Decode(kohalf_fixtures::WritePng(s));
  ASSERT_TRUE(tagged.ok) << tagged.error;
  EXPECT_FALSE(tagged.image.png.srgb);
  EXPECT_TRUE(tagged.image.png.hasGamma);
  // PNG keeps gamma and chromaticities as integers of hundred-thousandths, hence the tolerance of
  // 1e-5.
  EXPECT_NEAR(tagged.image.png.gamma, 0.5, 1e-5);
  EXPECT_TRUE(tagged.image.png.hasChromaticities);
  // Index 0 of each pair is x and index 1 is y.
  EXPECT_NEAR(tagged.image.png.red[0], 0.64, 1e-5);
  EXPECT_NEAR(tagged.image.png.blue[1], 0.06, 1e-5);
  EXPECT_TRUE(tagged.image.iccProfile.empty());

  // Starts from an empty spec, so the gamma and chromaticities of the first image don't get into
  // the sRGB one.
  s = {};
  s.rows = Pattern(7, 5, 3);
  s.srgb = true;
  const Decoded srgb = Decode(kohalf_fixtures::WritePng(s));
  ASSERT_TRUE(srgb.ok) << srgb.error;
  EXPECT_TRUE(srgb.image.png.srgb);
  EXPECT_EQ(srgb.image.png.srgbIntent, PNG_sRGB_INTENT_PERCEPTUAL);
  // libpng derives a gamma and chromaticities from sRGB; only the file's
  // own chunks are reported.
  EXPECT_FALSE(srgb.image.png.hasGamma || srgb.image.png.hasChromaticities);

  // A file with no color chunks must report none, so that later steps can tell a missing chunk
  // from one with default values.
  const Decoded untagged = Decode(kohalf_fixtures::WritePng({.rows = Pattern(7, 5, 3)}));
  ASSERT_TRUE(untagged.ok);
  EXPECT_FALSE(untagged.image.png.srgb || untagged.image.png.hasGamma || untagged.image.png.hasChromaticities);
}

// --- JPEG -------------------------------------------------------------------

// Quality 95, no chroma subsampling, smooth 16x16 pictures: every sample
// within 6 of what was written.
constexpr int kJpegTolerance = 6;

TEST(ImageRead, JpegBaselineProgressiveGrayAndCmykDecodeWithinTolerance) {
  using kohalf_fixtures::JpegSpec;
  using kohalf_fixtures::Smooth;
  std::vector<Case> cases;
  for (bool progressive : {false, true}) {
    JpegSpec s{.width = 16, .height = 16, .space = JCS_RGB, .progressive = progressive, .samples = Smooth(16, 16, 3)};
    // WriteJpeg has no using declaration here: it is found through the namespace of its argument,
    // a JpegSpec.
    cases.push_back({progressive ? "rgb progressive" : "rgb baseline", WriteJpeg(s), "JPEG", SourceSpace::kRgb, false,
                     16, 16, s.samples, kJpegTolerance});
  }
  JpegSpec gray{.width = 16, .height = 16, .space = JCS_GRAYSCALE, .samples = Smooth(16, 16, 1)};
  cases.push_back({"gray", WriteJpeg(gray), "JPEG", SourceSpace::kGray, false, 16, 16, gray.samples, kJpegTolerance});
  // Adobe's CMYK files keep 255 - ink; the reader gives the ink back.
  for (bool ycck : {false, true}) {
    const Bytes inks = Smooth(16, 16, 4);
    JpegSpec s{.width = 16, .height = 16, .space = JCS_CMYK, .ycck = ycck, .samples = inks};
    // Only the samples to be written are inverted. `inks` keeps the originals as the expected
    // result, so the test fails if the reader doesn't invert them back.
    for (uint8_t &v : s.samples) v = static_cast<uint8_t>(255 - v);
    cases.push_back({ycck ? "ycck" : "cmyk", WriteJpeg(s), "JPEG", SourceSpace::kCmyk, false, 16, 16, inks,
                     kJpegTolerance});
  }
  for (const Case &c : cases) ExpectDecodes(c);
}

// --- TIFF -------------------------------------------------------------------

TEST(ImageRead, TiffOfEveryLayoutDecodesToItsSamples) {
  using kohalf_fixtures::TiffSpec;
  using kohalf_fixtures::WriteTiff;
  std::vector<Case> cases;
  // Strips and tiles (20x18 in tiles of 16, so tiles cross the edges),
  // contiguous and separate, several compressions.
  struct Layout {
    // `tile` is the side of a square tile, with 0 for strips, and `separate` puts each channel in
    // a plane of its own. In tiles of 16 a 20 x 18 image takes two tiles each way, and those on
    // the right and at the bottom are mostly padding that must not reach the pixels.
    const char *name;
    int width, height, tile;
    bool separate;
    int compression;
  };
  const Layout layouts[] = {{"strips", 7, 5, 0, false, COMPRESSION_NONE},
                            {"strips lzw", 7, 5, 0, false, COMPRESSION_LZW},
                            {"tiles deflate", 20, 18, 16, false, COMPRESSION_ADOBE_DEFLATE},
                            {"separate strips", 7, 5, 0, true, COMPRESSION_PACKBITS},
                            {"separate tiles", 20, 18, 16, true, COMPRESSION_LZW}};
  for (const Layout &l : layouts) {
    TiffSpec s{.width = l.width, .height = l.height, .samples = 3, .photometric = PHOTOMETRIC_RGB,
               .separate = l.separate, .tile = l.tile, .compression = l.compression,
               .data = Pattern(l.width, l.height, 3)};
    cases.push_back({std::string("rgb 8 ") + l.name, WriteTiff(s), "TIFF", SourceSpace::kRgb, false, l.width,
                     l.height, s.data});
  }
  TiffSpec gray{.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .compression = COMPRESSION_LZW,
                .data = Pattern(7, 5, 1)};
  cases.push_back({"gray 8", WriteTiff(gray), "TIFF", SourceSpace::kGray, false, 7, 5, gray.data});
  Bytes inverted = gray.data;
  for (uint8_t &v : inverted) v = static_cast<uint8_t>(255 - v);
  // The stored bytes stay the same and only their meaning changes: with zero as white, a stored 0
  // must be read as 255. The expected samples are therefore the inverted copy.
  gray.photometric = PHOTOMETRIC_MINISWHITE;
  cases.push_back({"gray 8 min-is-white", WriteTiff(gray), "TIFF", SourceSpace::kGray, false, 7, 5, inverted});
  for (int samples : {1, 3}) {
    // 16-bit data goes in as whole samples and is expected back as 8 bits, rounded as Narrow does
    // it.
    const auto wide = Wide(35 * samples);
    TiffSpec s{.samples = samples, .bits = 16, .photometric = samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB,
               .compression = COMPRESSION_ADOBE_DEFLATE, .data = Native16(wide)};
    cases.push_back({samples == 1 ? "gray 16" : "rgb 16", WriteTiff(s), "TIFF",
                     samples == 1 ? SourceSpace::kGray : SourceSpace::kRgb, false, 7, 5, Narrow(wide)});
  }
  {
    TiffSpec s{.samples = 1, .photometric = PHOTOMETRIC_PALETTE, .data = Bytes(35)};
    // A TIFF color map holds all 256 reds, then the greens, then the blues, 16 bits each.
    // Multiplying by 257 widens 8 bits without loss, as 255 * 257 = 65535, so narrowing gives back
    // the exact values.
    s.colormap.assign(3 * 256, 0);
    for (int i = 0; i < 256; ++i) {
      s.colormap[i] = static_cast<uint16_t>(i * 257);
      s.colormap[256 + i] = static_cast<uint16_t>((255 - i) * 257);
      s.colormap[512 + i] = static_cast<uint16_t>((i * 7 % 256) * 257);
    }
    Bytes expected;
    for (int i = 0; i < 35; ++i) {
      // The cast wraps past 255: the last index is 34 * 9 = 306, kept as 50. The expected color is
      // computed from the stored index and not from i, so it follows the wrap.
      s.data[i] = static_cast<uint8_t>(i * 9);
      expected.insert(expected.end(), {s.data[i], static_cast<uint8_t>(255 - s.data[i]),
                                       static_cast<uint8_t>(s.data[i] * 7 % 256)});
    }
    cases.push_back({"palette 8", WriteTiff(s), "TIFF", SourceSpace::kRgb, false, 7, 5, expected});
  }
  // The tile is larger than the 7 x 5 image, so one padded tile holds it all. The inks are
  // expected as stored: TIFF, unlike the Adobe JPEG above, has 0 for no ink.
  TiffSpec cmyk{.samples = 4, .photometric = PHOTOMETRIC_SEPARATED, .tile = 16, .data = Pattern(7, 5, 4)};
  cases.push_back({"cmyk 8 tiled", WriteTiff(cmyk), "TIFF", SourceSpace::kCmyk, false, 7, 5, cmyk.data});
  TiffSpec rgba{.samples = 4, .photometric = PHOTOMETRIC_RGB, .extra = EXTRASAMPLE_UNASSALPHA, .data = Pattern(7, 5, 4)};
  cases.push_back({"rgba unassociated", WriteTiff(rgba), "TIFF", SourceSpace::kRgb, true, 7, 5, rgba.data});
  {
    // Associated (premultiplied) alpha is divided out; alphas of 128 and
    // more keep that within 1 of the straight colors.
    Bytes straight = Pattern(7, 5, 4);
    TiffSpec s{.samples = 4, .photometric = PHOTOMETRIC_RGB, .extra = EXTRASAMPLE_ASSOCALPHA, .data = straight};
    for (size_t i = 0; i < 35; ++i) {
      uint8_t &a = straight[i * 4 + 3];
      // Brings any alpha into 128..255. Dividing by a smaller alpha would magnify the rounding of
      // the stored color beyond the tolerance of 1.
      a = static_cast<uint8_t>(128 + a / 2);
      s.data[i * 4 + 3] = a;
      // Multiplies with rounding, as a writer of associated alpha would. Color 200 at alpha 128 is
      // stored as (25600 + 127) / 255 = 100, and dividing back gives 100 * 255 / 128 = 199, one
      // off the original.
      for (int c = 0; c < 3; ++c) s.data[i * 4 + c] = static_cast<uint8_t>((straight[i * 4 + c] * a + 127) / 255);
    }
    cases.push_back({"rgba associated", WriteTiff(s), "TIFF", SourceSpace::kRgb, true, 7, 5, straight, 1});
  }
  {
    // Other kinds through libtiff's RGBA reader: YCbCr in JPEG.
    const Bytes smooth = kohalf_fixtures::Smooth(16, 16, 3);
    TiffSpec s{.width = 16, .height = 16, .samples = 3, .photometric = PHOTOMETRIC_YCBCR,
               .compression = COMPRESSION_JPEG, .data = smooth};
    cases.push_back({"ycbcr jpeg", WriteTiff(s), "TIFF", SourceSpace::kRgb, false, 16, 16, smooth, kJpegTolerance});
  }
  // Gray of fewer bits (line art, fax), through the same reader: still gray,
  // each level scaled to 0..255, white at zero turned round.
  for (const auto &[bits, photometric] : {std::pair{1, PHOTOMETRIC_MINISWHITE}, std::pair{2, PHOTOMETRIC_MINISBLACK},
                                          std::pair{4, PHOTOMETRIC_MINISBLACK}}) {
    const int top = (1 << bits) - 1;
    // 9 pixels fill no whole number of bytes at 1, 2 or 4 bits, so each row ends in padding. The
    // data added below has one level per byte, not packed.
    TiffSpec s{.width = 9, .height = 3, .samples = 1, .bits = bits, .photometric = photometric};
    Bytes expected;
    for (int i = 0; i < 27; ++i) {
      const int level = (i * 5 + i / 9) % (top + 1);
      s.data.push_back(static_cast<uint8_t>(level));
      // For white at zero the level is counted from the top: a stored 0 of 1 bit shows as 1 and
      // becomes 255.
      const int shown = photometric == PHOTOMETRIC_MINISWHITE ? top - level : level;
      expected.push_back(static_cast<uint8_t>(shown * 255 / top));
    }
    cases.push_back({"gray " + std::to_string(bits) + "-bit", WriteTiff(s), "TIFF", SourceSpace::kGray, false, 9, 3,
                     expected});
  }
  for (const Case &c : cases) ExpectDecodes(c);
}

// --- WebP and PNM -------------------------------------------------------------

TEST(ImageRead, WebpLosslessLossyAndAlphaDecode) {
  const Bytes rgb = Pattern(7, 5, 3);
  Bytes rgba = Pattern(7, 5, 4);
  // Setting the lowest bit makes an alpha of 0 into 1 and changes the others by at most one step.
  // This happens before the file is written, so the same bytes serve as the expected samples.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] |= 1;  // no fully clear pixel, whose color WebP may drop
  const Bytes smooth = kohalf_fixtures::Smooth(16, 16, 3);
  // Without a quality argument the fixture is lossless and must match exactly. The 95 in the last
  // row selects lossy coding and needs the tolerance.
  const std::vector<Case> cases = {
      {"lossless rgb", kohalf_fixtures::WriteWebp(7, 5, 3, rgb), "WebP", SourceSpace::kRgb, false, 7, 5, rgb},
      {"lossless rgba", kohalf_fixtures::WriteWebp(7, 5, 4, rgba), "WebP", SourceSpace::kRgb, true, 7, 5, rgba},
      // Lossy WebP subsamples its chroma: 12 of tolerance on a smooth picture.
      {"lossy rgb", kohalf_fixtures::WriteWebp(16, 16, 3, smooth, 95), "WebP", SourceSpace::kRgb, false, 16, 16,
       smooth, 12},
  };
  for (const Case &c : cases) ExpectDecodes(c);
}

TEST(ImageRead, PnmAndPamOfEveryKindDecode) {
  const Bytes rgb = Pattern(7, 5, 3), gray = Pattern(7, 5, 1), rgba = Pattern(7, 5, 4);
  std::string plainBits, plainGray, plainRgb;
  Bytes bitRows, bitPixels, gray15, rgb1000, pam16Gray, pam16Expected;
  for (int i = 0; i < 35; ++i) {
    const bool black = (i * 3 + i / 7) % 2 == 1;
    // Separators follow only the even pixels and vary between a space and a line break. The digits
    // of a plain bitmap need nothing between them, so the reader must take them one at a time and
    // not as numbers.
    plainBits += black ? (i % 2 ? "1" : "1 ") : (i % 2 ? "0" : "0\n");
    bitPixels.push_back(black ? 0 : 255);
    plainGray += std::to_string(i % 16) + (i % 7 == 6 ? "\n" : " ");
    // 255 / 15 is 17, so level v becomes 17 * v exactly: 1 gives 17 and 15 gives 255.
    gray15.push_back(static_cast<uint8_t>((i % 16 * 255 + 7) / 15 > 255 ? 255 : (i % 16 * 255 + 7) / 15));
  }
  // P4: rows of 7 bits padded to a byte, 1 black.
  for (int y = 0; y < 5; ++y) {
    uint8_t row = 0;
    // The leftmost pixel is the highest bit. Seven pixels leave bit 0 over, and setting it below
    // shows that a reader must stop at the width.
    for (int x = 0; x < 7; ++x) row |= bitPixels[y * 7 + x] == 0 ? static_cast<uint8_t>(0x80 >> x) : 0;
    bitRows.push_back(static_cast<uint8_t>(row | 1));  // the padding bit is ignored
  }
  for (size_t i = 0; i < rgb.size(); ++i) {
    // Runs over 0..1000, the full range of the maxval, in steps of 29. The second sample, 29, is
    // expected as (7395 + 500) / 1000 = 7.
    const int v = static_cast<int>(i * 29 % 1001);
    plainRgb += std::to_string(v) + " ";
    rgb1000.push_back(static_cast<uint8_t>((v * 255 + 500) / 1000));
  }
  for (int i = 0; i < 35; ++i) {
    // Reaches 272, so some samples need their high byte while the maxval of 300 is no round number
    // of bits. 272 is expected as (69360 + 150) / 300 = 231.
    const uint16_t v = static_cast<uint16_t>(i * 8);  // of maxval 300
    pam16Gray.insert(pam16Gray.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    pam16Expected.push_back(static_cast<uint8_t>((v * 255 + 150) / 300));
  }
  Bytes rgb65535, rgb65535Expected;
  for (size_t i = 0; i < rgb.size(); ++i) {
    // Wraps at 65536 and thus covers the 16-bit range unevenly. The bytes go in with the high one
    // first, as binary PNM keeps them.
    const uint16_t v = static_cast<uint16_t>(i * 1871 + 3);
    rgb65535.insert(rgb65535.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    rgb65535Expected.push_back(static_cast<uint8_t>((v * 255u + 32767) / 65535));
  }
  // The headers vary on purpose: comments in several places, line breaks or spaces between the
  // numbers, and PAM fields in another order. All of them describe the same 7 x 5 size.
  const std::vector<Case> cases = {
      {"P1", Text("P1\n# a comment\n7 5\n" + plainBits), "PNM", SourceSpace::kGray, false, 7, 5, bitPixels},
      {"P2 maxval 15", Text("P2 7 5 # size\n15\n" + plainGray), "PNM", SourceSpace::kGray, false, 7, 5, gray15},
      {"P3 maxval 1000", Text("P3\n7 5\n1000\n" + plainRgb), "PNM", SourceSpace::kRgb, false, 7, 5, rgb1000},
      {"P4", Concat(Text("P4\n7 5\n"), bitRows), "PNM", SourceSpace::kGray, false, 7, 5, bitPixels},
      {"P5", Concat(Text("P5\n#c\n7 5\n255\n"), gray), "PNM", SourceSpace::kGray, false, 7, 5, gray},
      {"P6", Concat(Text("P6 7 5 255\n"), rgb), "PNM", SourceSpace::kRgb, false, 7, 5, rgb},
      {"P6 maxval 65535", Concat(Text("P6 7 5 65535\n"), rgb65535), "PNM", SourceSpace::kRgb, false, 7, 5,
       rgb65535Expected},
      {"P7 RGB_ALPHA", Concat(Text("P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), rgba),
       "PAM", SourceSpace::kRgb, true, 7, 5, rgba},
      {"P7 GRAYSCALE maxval 300",
       Concat(Text("P7\n# gray\nHEIGHT 5\nWIDTH 7\nDEPTH 1\nMAXVAL 300\nTUPLTYPE GRAYSCALE\nENDHDR\n"), pam16Gray),
       "PAM", SourceSpace::kGray, false, 7, 5, pam16Expected},
      {"P7 BLACKANDWHITE",
       [&] {
         // A PAM of this kind has 1 for white, the reverse of P1 and P4, so the bytes come
         // straight from "is not black".
         Bytes ones;
         for (uint8_t v : bitPixels) ones.push_back(v != 0);
         return Concat(Text("P7\nWIDTH 7\nHEIGHT 5\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n"), ones);
       }(),
       "PAM", SourceSpace::kGray, false, 7, 5, bitPixels},
  };
  for (const Case &c : cases) ExpectDecodes(c);
}

// Read from a file, 8-bit binary maps without alpha are left in the mapped
// file (a view); the rest are copied out as before. Either way the samples,
// and the printable image made of them (turned, here), are those of the
// same bytes decoded from memory, and a map whose data is short or whose
// header claims more than the file holds is refused naming the file.
TEST(ImageRead, MapsReadInPlaceGiveTheSamplesOfACopy) {
  TempDir dir;
  const Bytes gray = Pattern(7, 5, 1), rgb = Pattern(7, 5, 3), rgba = Pattern(7, 5, 4);
  struct Case {
    const char *name;
    Bytes bytes;
    // Whether the reader can leave this file's samples in the mapping. The last three can't be
    // used as they lie: one has alpha, one has two bytes a sample and one is text.
    bool inPlace;
  };
  const std::vector<Case> cases = {
      {"gray.pgm", Concat(Text("P5\n7 5\n255\n"), gray), true},
      {"rgb.ppm", Concat(Text("P6 7 5 255\n"), rgb), true},
      {"rgba.pam", Concat(Text("P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), rgba),
       false},
      {"wide.pgm", Concat(Text("P5\n7 5\n300\n"), Bytes(70, 1)), false},
      {"plain.pgm", Text("P2 2 1 255 7 9\n"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / c.name, c.bytes);
    const Decoded copied = Decode(c.bytes);
    ASSERT_TRUE(copied.ok) << copied.error;
    // Without the request even a suitable file must be copied out, so each file is read both ways.
    for (bool inPlace : {false, true}) {
      SourceImage read;
      std::string error;
      ASSERT_TRUE(kohalf_tools::ReadSourceImage(dir / c.name, {}, &read, &error, inPlace)) << error;
      // A view is there exactly when it was asked for and the file allows it.
      EXPECT_EQ(read.view != nullptr, inPlace && c.inPlace);
      const size_t samples = copied.image.pixels.size();
      // Samples are in the view or in `pixels`, depending on the read. The view is a bare pointer
      // with no length, so the count has to come from the decoded copy.
      const uint8_t *data = read.view != nullptr ? read.view.get() : read.pixels.data();
      ASSERT_EQ(read.view != nullptr ? samples : read.pixels.size(), samples);
      EXPECT_EQ(Bytes(data, data + samples), copied.image.pixels);

      kohalf_tools::PrepareOptions turn;
      turn.rotation = kohalf_tools::Rotation::k90;
      kohalf_tools::Image fromFile, fromCopy;
      // Moves the image away together with its view, so `data` must not be used from here on. The
      // comparison with the copy had to come first.
      ASSERT_TRUE(kohalf_tools::ToPrintable(std::move(read), turn, c.name, &fromFile, &error)) << error;
      // ToPrintable consumes its source, and `copied` is needed again in the second pass of the
      // loop.
      SourceImage copy = copied.image;
      ASSERT_TRUE(kohalf_tools::ToPrintable(std::move(copy), turn, c.name, &fromCopy, &error)) << error;
      // After the quarter turn the width is the old height, which shows that the turn took place
      // before the rows are compared.
      ASSERT_EQ(fromFile.width, copied.image.height);
      ASSERT_EQ(fromFile.channels, fromCopy.channels);
      // Compares row by row, and only the bytes that hold pixels, so the two images needn't lay
      // out their rows alike in memory.
      for (int y = 0; y < fromFile.height; ++y) {
        const size_t n = static_cast<size_t>(fromFile.width) * fromFile.channels;
        EXPECT_EQ(Bytes(fromFile.Row(y), fromFile.Row(y) + n), Bytes(fromCopy.Row(y), fromCopy.Row(y) + n)) << y;
      }
    }
  }

  const struct {
    const char *name;
    Bytes bytes;
    const char *error;
  } refused[] = {
      {"short.pgm", Concat(Text("P5\n7 5\n255\n"), Bytes(34, 9)),
       "short.pgm: damaged PNM: the file ends early (34 bytes of pixels, 35 needed)"},
      {"claims.ppm", Concat(Text("P6\n4800 4800\n255\n"), rgb),
       "claims.ppm: damaged PNM: the file ends early (105 bytes of pixels, 69120000 needed)"},
  };
  for (const auto &r : refused) {
    WriteFile(dir / r.name, r.bytes);
    SourceImage read;
    std::string error;
    EXPECT_FALSE(kohalf_tools::ReadSourceImage(dir / r.name, {}, &read, &error, true));
    // The table's message begins with the file name, so joining it to the folder yields the full
    // path followed by the reason. The sizes are worked out from the header: 4800 x 4800 x 3 is
    // 69120000 bytes, of which the file holds 105.
    EXPECT_EQ(error, dir / r.error);
  }
}

// --- Orientation and profiles -------------------------------------------------

TEST(ImageRead, OrientationComesFromExifAndTheTiffTag) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // EXIF states its own byte order, and both must give the same number.
    for (bool big : {false, true}) {
      kohalf_fixtures::JpegSpec s{.samples = Pattern(7, 5, 3), .exif = kohalf_fixtures::ExifBlock(orientation, big)};
      const Decoded jpeg = Decode(kohalf_fixtures::WriteJpeg(s));
      ASSERT_TRUE(jpeg.ok) << jpeg.error;
      EXPECT_EQ(jpeg.image.orientation, orientation) << (big ? "big-endian" : "little-endian");
    }
    kohalf_fixtures::TiffSpec t{.orientation = orientation, .data = Pattern(7, 5, 3)};
    const Decoded tiff = Decode(kohalf_fixtures::WriteTiff(t));
    ASSERT_TRUE(tiff.ok) << tiff.error;
    EXPECT_EQ(tiff.image.orientation, orientation);
    // The reader only reports the orientation; ToPrintable applies it. Turning the pixels here as
    // well would turn the image twice.
    EXPECT_EQ(tiff.image.pixels, t.data) << "the pixels stay as stored";
    // The same through libtiff's RGBA reader (YCbCr): rows as stored too.
    const Bytes smooth = kohalf_fixtures::Smooth(16, 16, 3);
    kohalf_fixtures::TiffSpec y{.width = 16, .height = 16, .photometric = PHOTOMETRIC_YCBCR,
                                .compression = COMPRESSION_JPEG, .orientation = orientation, .data = smooth};
    // libtiff's RGBA reader can arrange rows by the orientation tag. The expected picture is the
    // same for all eight values, so any such rearrangement would fail.
    ExpectDecodes({"ycbcr", kohalf_fixtures::WriteTiff(y), "TIFF", SourceSpace::kRgb, false, 16, 16, smooth,
                   kJpegTolerance});
    EXPECT_EQ(Decode(kohalf_fixtures::WriteTiff(y)).image.orientation, orientation);
  }
  const Decoded png = Decode(kohalf_fixtures::WritePng({.rows = Pattern(7, 5, 3), .exif = kohalf_fixtures::ExifBlock(6, true)}));
  ASSERT_TRUE(png.ok) << png.error;
  EXPECT_EQ(png.image.orientation, 6);
  // WebP's EXIF chunk, bare or after the "Exif" marker some writers put first.
  const Bytes marked = Concat(Bytes{'E', 'x', 'i', 'f', 0, 0}, kohalf_fixtures::ExifBlock(8, false));
  for (const Bytes &exif : {kohalf_fixtures::ExifBlock(5, true), marked}) {
    const Decoded webp = Decode(kohalf_fixtures::WriteWebp(7, 5, 3, Pattern(7, 5, 3), -1, {}, exif));
    ASSERT_TRUE(webp.ok) << webp.error;
    // The two blocks are told apart by length, the marker making one longer by six bytes. They
    // carry different orientations, so neither result can pass for the other.
    EXPECT_EQ(webp.image.orientation, exif.size() == marked.size() ? 8 : 5);
    EXPECT_EQ(webp.image.pixels, Pattern(7, 5, 3)) << "the pixels stay as stored";
  }
  // No EXIF, or EXIF that is cut short or says 9: as stored.
  Bytes cut = kohalf_fixtures::ExifBlock(6, false);
  // A header of 8 bytes, a count of 2 and one entry of 12 need at least 22, so 20 bytes end before
  // the orientation's entry does.
  cut.resize(20);
  for (const Bytes &exif : {Bytes{}, cut, kohalf_fixtures::ExifBlock(9, false)}) {
    const Decoded d = Decode(kohalf_fixtures::WriteJpeg({.samples = Pattern(7, 5, 3), .exif = exif}));
    ASSERT_TRUE(d.ok) << d.error;
    // Unusable EXIF doesn't cost the user the image: it decodes and counts as upright.
    EXPECT_EQ(d.image.orientation, 1);
  }
}

TEST(ImageRead, EmbeddedProfilesAreReadFromEveryFormat) {
  // 70000 bytes: a JPEG spreads it over two APP2 markers.
  const Bytes profile = kohalf_fixtures::Profile(70000);
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"PNG iCCP", kohalf_fixtures::WritePng({.rows = Pattern(7, 5, 3), .icc = profile})},
      {"JPEG APP2", kohalf_fixtures::WriteJpeg({.samples = Pattern(7, 5, 3), .icc = profile})},
      {"TIFF 34675", kohalf_fixtures::WriteTiff({.data = Pattern(7, 5, 3), .icc = profile})},
      {"WebP ICCP", kohalf_fixtures::WriteWebp(7, 5, 3, Pattern(7, 5, 3), -1, profile)},
  };
  for (const auto &[name, file] : files) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(file.empty());
    const Decoded d = Decode(file);
    ASSERT_TRUE(d.ok) << d.error;
    // Equality of all the bytes also covers the order in which the JPEG pieces are joined. A JPEG
    // marker segment holds its length in 16 bits, so this profile can't fit in one.
    EXPECT_EQ(d.image.iccProfile, profile);
  }
}

TEST(ImageRead, ProfilesTheLibrariesWouldDropRefuseTheImage) {
  // A gray profile in an RGB PNG: libpng drops it with a warning.
  Bytes png = kohalf_fixtures::WritePng({.rows = Pattern(7, 5, 3)});
  const Bytes profile = kohalf_fixtures::Profile(200, "GRAY");
  // compressBound gives the largest size the result can have. compress then sets packedSize to the
  // real size, and only that many bytes are used below.
  uLongf packedSize = compressBound(profile.size());
  Bytes packed(packedSize);
  ASSERT_EQ(compress(packed.data(), &packedSize, profile.data(), profile.size()), Z_OK);
  // The chunk type, the profile's name, the zero that ends the name and a compression method of 0,
  // which is deflate.
  Bytes chunk = Concat(Text("iCCPgray"), Bytes{0, 0});
  chunk.insert(chunk.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
  Bytes iccp;
  // A PNG chunk's length counts its data without the four bytes of the type, while the CRC below
  // covers type and data. Either one wrong would get the chunk refused for damage and not for its
  // profile.
  const uint32_t length = static_cast<uint32_t>(chunk.size() - 4);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
  for (uint32_t v : {length}) iccp.insert(iccp.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  iccp.insert(iccp.end(), chunk.begin(), chunk.end());
  iccp.insert(iccp.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
  // The signature is 8 bytes and IHDR 25: length 4, type 4, data 13 and CRC 4. iCCP has to stand
  // before the image data, so it goes in directly after them.
  png.insert(png.begin() + 33, iccp.begin(), iccp.end());  // after the signature and IHDR
  ExpectOneLineRefusal(Decode(png, {}, "gray.png"), "gray.png: bad embedded color profile: iCCP");

  // The first of two ICC markers alone: libjpeg drops the profile.
  const Bytes half = Concat(Concat(Text("ICC_PROFILE\0"), Bytes{1, 2}), kohalf_fixtures::Profile(200));
  const Decoded jpeg = Decode(kohalf_fixtures::WriteJpeg({.samples = Pattern(7, 5, 3), .app2 = half}), {}, "half.jpg");
  // For libjpeg this is only a warning, and decoding could go on without the profile. The test
  // requires a refusal, because the colors would otherwise be printed wrongly with no word about
  // it.
  ExpectOneLineRefusal(jpeg, "half.jpg: damaged JPEG: Corrupt JPEG data: bad ICC marker");
}

// --- Refusals -----------------------------------------------------------------

// The fixtures of every format, for the refusals.
std::vector<std::pair<std::string, Bytes>> OneOfEach() {
  // Other tests rely on this order: they pick files by index and pair them with lists of names.
  // The first strings are also the format names the reader is expected to report.
  return {{"PNG", kohalf_fixtures::WritePng({.rows = Pattern(7, 5, 3)})},
          {"JPEG", kohalf_fixtures::WriteJpeg({.width = 16, .height = 16, .samples = kohalf_fixtures::Smooth(16, 16, 3)})},
          {"TIFF", kohalf_fixtures::WriteTiff({.compression = COMPRESSION_LZW, .data = Pattern(7, 5, 3)})},
          {"PNM", Concat(Text("P6\n7 5\n255\n"), Pattern(7, 5, 3))},
          {"WebP", kohalf_fixtures::WriteWebp(7, 5, 3, Pattern(7, 5, 3))}};
}


TEST(ImageRead, DamagedFilesOfEveryFormatAreRefusedWithOneLine) {
  for (const auto &[format, good] : OneOfEach()) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(Decode(good).ok);
    // Cut short: every format, wherever it is cut.
    for (size_t keep : {good.size() * 6 / 10, good.size() - 3, size_t{12}}) {
      // Of the three lengths, 12 bytes is the shortest that still shows what the file is: a WebP's
      // RIFF header is just that long, and the PNM keeps its header and one byte of pixels. The
      // message can therefore name the format as damaged instead of calling it unknown.
      ExpectOneLineRefusal(Decode(Bytes(good.begin(), good.begin() + static_cast<long>(keep)), {}, "a.img"),
                           "a.img: damaged " + format);
    }
  }
  // Corrupted where each format notices.
  auto patched = [](Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
    // `file` is a copy, so each patch starts from an intact original. The patch overwrites without
    // extending, and must lie inside the file.
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
    return file;
  };
  const auto files = OneOfEach();
  const Bytes &png = files[0].second, &jpeg = files[1].second, &tiff = files[2].second, &webp = files[4].second;
  // Starts after the two-byte start marker and looks for FF C0, the baseline frame header. Its
  // offset depends on the segments written before it.
  size_t sof = 2;
  while (sof + 1 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  // In the JPEG the sample precision follows the marker and a two-byte length, at sof + 4. Bytes 4
  // to 7 of the TIFF are the offset of its first directory. In the WebP, 12 bytes of RIFF header
  // and 8 of chunk header put the image data at 20. The raster sizes follow the kind: 7 x 5 at two
  // bytes is 70, with three channels 210, and as bits one byte for each of 5 rows. 03 E9 is 1001,
  // one over its maxval.
  const std::vector<std::pair<Bytes, std::string>> corrupted = {
      {patched(png, png.size() - 20, {0x55, 0xAA}), "damaged PNG"},                 // IDAT, its CRC no longer matches
      {patched(jpeg, sof + 4, {9}), "damaged JPEG"},                                 // 9-bit samples
      {patched(tiff, 4, {0xF0, 0xFF, 0xFF, 0x0F}), "damaged TIFF"},                  // directory past the end
      {Text("P2\n2 2\n15\n1 2 3 16\n"), "damaged PNM: a sample is missing or over the maxval 15"},
      // The raster's size by kind: two bytes a sample past maxval 255, rows of bits.
      {Concat(Text("P5\n7 5\n300\n"), Bytes(69)), "damaged PNM: the file ends early (69 bytes of pixels, 70 needed)"},
      {Concat(Text("P6\n7 5\n65535\n"), Bytes(209)), "damaged PNM: the file ends early (209 bytes of pixels, 210 needed)"},
      {Concat(Text("P4\n7 5\n"), Bytes(4)), "damaged PNM: the file ends early (4 bytes of pixels, 5 needed)"},
      {Concat(Text("P5\n2 1\n100\n"), Bytes{100, 101}), "damaged PNM: a sample is over the maxval 100"},
      {Concat(Text("P5\n1 1\n1000\n"), Bytes{0x03, 0xE9}), "damaged PNM: a sample is over the maxval 1000"},
      {Text("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), "unsupported PAM: TUPLTYPE ''"},
      {patched(webp, 20, {0x00, 0x00, 0x00, 0x00, 0x00}), "damaged WebP"},
  };
  for (const auto &[file, message] : corrupted) ExpectOneLineRefusal(Decode(file, {}, "b.img"), "b.img: " + message);
}

TEST(ImageRead, FormatsNotReadAreNamedAndTheFormatComesFromTheContents) {
  TempDir dir;
  const std::string advice = " not read; convert it to PNG or JPEG first";
  const std::vector<std::pair<Bytes, std::string>> others = {
      {Text("GIF89a\x07\0\x05\0"), "GIF images are"},
      {Concat(Bytes{0, 0, 0, 0x18}, Text("ftypheic\0\0\0\0mif1heic")), "HEIF images are"},
      {Concat(Bytes{0, 0, 0, 0x1c}, Text("ftypavif\0\0\0\0avifmif1")), "AVIF images are"},
      {Bytes{0, 0, 0, 0x0c, 'j', 'P', ' ', ' ', 0x0d, 0x0a, 0x87, 0x0a, 0, 0}, "JPEG 2000 images are"},
      {Bytes{0xff, 0x0a, 0xfa, 0x7f}, "JPEG XL images are"},
      {Text("8BPS\0\1"), "Photoshop (PSD) images are"},
      {Text("%PDF-1.7\n"), "PDF documents are"},
      {Text("BM\x46\0\0\0\0\0\0\0\x36\0\0\0"), "BMP images are"},
      {Text("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), "SVG drawings are"},
  };
  for (const auto &[bytes, kind] : others) {
    // The same path is overwritten for each kind, and the name ends in .png throughout, so the
    // kind in the message can come only from the contents.
    WriteFile(dir / "picture.png", bytes);
    SourceImage image;
    std::string error;
    EXPECT_FALSE(kohalf_tools::ReadSourceImage(dir / "picture.png", {}, &image, &error));
    EXPECT_EQ(error, dir / "picture.png" + ": " + kind + advice);
  }
  // Plain text, markup that is not SVG, and a P with a digit no PNM kind has. These get the list
  // of readable formats, as there is no kind to name.
  for (const Bytes &bytes : {Text("hello\n"), Text("<html></html>"), Bytes{'P', '9', ' '}}) {
    WriteFile(dir / "x.dat", bytes);
    SourceImage image;
    std::string error;
    EXPECT_FALSE(kohalf_tools::ReadSourceImage(dir / "x.dat", {}, &image, &error));
    EXPECT_EQ(error, dir / "x.dat" + ": not an image kohalf reads (PNG, JPEG, TIFF, PNM/PAM, WebP)");
  }
  // Each format under the name of another.
  const char *const misleading[] = {"photo.tif", "photo.png", "photo.jpg", "photo.webp", "photo.pnm"};
  const auto files = OneOfEach();
  // The names are matched by index with OneOfEach and shifted so that none fits its file: the PNG
  // is called .tif, the JPEG .png, and so on.
  for (size_t i = 0; i < files.size(); ++i) {
    WriteFile(dir / misleading[i], files[i].second);
    SourceImage image;
    std::string error;
    ASSERT_TRUE(kohalf_tools::ReadSourceImage(dir / misleading[i], {}, &image, &error)) << error;
    EXPECT_EQ(image.format, files[i].first) << misleading[i];
  }
}

TEST(ImageRead, ImagesPastTheBudgetAreRefusedFromTheirHeader) {
  // Every decoder asks the budget with the image's size and the samples it
  // will decode, before it takes memory for them.
  const std::vector<std::pair<Bytes, int>> files = {
      {kohalf_fixtures::WritePng({.colorType = PNG_COLOR_TYPE_PALETTE, .rows = Bytes(35, 0),
                                  .palette = {{1, 2, 3}}, .trnsAlpha = {9}}), 4},
      {kohalf_fixtures::WriteJpeg({.samples = Pattern(7, 5, 3)}), 3},
      {kohalf_fixtures::WriteTiff({.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK, .data = Pattern(7, 5, 1)}), 1},
      {Concat(Text("P7\nWIDTH 7\nHEIGHT 5\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"), Pattern(7, 5, 2)), 2},
      {kohalf_fixtures::WriteWebp(7, 5, 4, Pattern(7, 5, 4)), 4},
  };
  // The number beside each file is what the decoder will produce, not what the file stores: the
  // palette image has one index a pixel but decodes to four samples, because its transparency adds
  // alpha.
  for (const auto &[file, samples] : files) {
    int asked = 0;
    // Stands in for the real estimate of memory. It records the channels it was asked about and
    // charges 1 KiB a pixel, so 7 x 5 comes to 35 KiB, just over the limit of 34 set below.
    kohalf_tools::ImageBudget budget{{}, [&](uint64_t w, uint64_t h, int channels) {
                                       asked = channels;
                                       return w * h * 1024;
                                     }};
    budget.limits.memory = 34 * 1024;
    const Decoded byMemory = Decode(file, budget, "big");
    ExpectOneLineRefusal(byMemory, "big: 7x5 needs about 35 KiB, over the 34 KiB memory limit (--limit-memory)");
    EXPECT_EQ(asked, samples) << byMemory.error;
    // The memory limit is still exceeded here, yet the message must be about pixels: that limit is
    // checked first.
    budget.limits.pixels = 34;
    ExpectOneLineRefusal(Decode(file, budget, "big"), "big: 7x5 is 35 px, over the 34 px pixel limit (--limit-pixels)");
  }
  // A small JPEG that declares 65000x65000: refused from its header.
  Bytes jpeg = kohalf_fixtures::WriteJpeg({.samples = Pattern(7, 5, 3)});
  size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
  // After the marker, length and precision, the frame header has the height at sof + 5 and the
  // width at sof + 7, two bytes each with the high one first. FD E8 is 65000. The product,
  // 4225000000, shows as 3.9 Gpx because the message counts in powers of 1024.
  jpeg[sof + 5] = jpeg[sof + 7] = 0xFD;
  jpeg[sof + 6] = jpeg[sof + 8] = 0xE8;
  ExpectOneLineRefusal(Decode(jpeg, {}, "huge.jpg"), "huge.jpg: 65000x65000 is 3.9 Gpx, over the 256 Mpx pixel limit");
}

// --- Through the commands -------------------------------------------------------

TEST(ImageRead, CommandsReadEveryFormatFromFilesPipesFifosAndStandardInput) {
  TempDir dir;
  const auto files = OneOfEach();
  const char *const names[] = {"a.png", "b.jpg", "c.tif", "d.ppm", "e.webp"};
  std::string all;
  for (size_t i = 0; i < files.size(); ++i) {
    WriteFile(dir / names[i], files[i].second);
    all += std::string(" ") + names[i];
  }
  // A small page at a low resolution keeps the runs short.
  const std::string small = " -q --paper 30x30 --resolution 360x360";
  const auto printed = kohalf_testing::Kohalf("print" + all + " -o out" + small, dir);
  ASSERT_EQ(printed.status, 0) << printed.err;
  // All five inputs went through one command, and each must leave a page named after its own file.
  for (const char *stem : {"a", "b", "c", "d", "e"}) EXPECT_TRUE(fs::exists(dir / ("out/" + std::string(stem) + ".K.png"))) << stem;

  // A JPEG through a pipe as standard input; a TIFF, which libtiff reads
  // by seeking, from a FIFO.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The macro is a string literal, joined to the quotes around it when compiled, so a path with
  // spaces survives the shell.
  const std::string k = "'" KOHALF_PROGRAM "'";
  // Opening a FIFO for writing waits until someone reads it, so the cat must run in the background
  // or the script would never reach the reader. The parentheses keep the & inside, and the &&
  // chain makes any failing foreground step the script's result.
  const std::string script = "cd '" + dir.path() + "' && cat b.jpg | " + k + " preview - -o piped.png && (cat c.tif > fifo &) && " +
                             k + " preview fifo -o fifo.png";
  ASSERT_EQ(std::system(script.c_str()), 0);
  kohalf_tools::Image image;
  std::string error;
  ASSERT_TRUE(kohalf_tools::ReadPng(dir / "piped.png", &image, &error)) << error;
  // The width tells which picture was read: the JPEG fixture is 16 wide and the TIFF 7.
  EXPECT_EQ(image.width, 16);
  ASSERT_TRUE(kohalf_tools::ReadPng(dir / "fifo.png", &image, &error)) << error;
  EXPECT_EQ(image.width, 7);

  // A refusal: one line, exit 1, nothing written.
  WriteFile(dir / "anim.gif", Text("GIF89a\x07\0\x05\0"));
  // The first input is good and the second is not. The missing output folder checked below shows
  // that the refusal stops the whole command before the good image is written.
  const auto refused = kohalf_testing::Kohalf("print a.png anim.gif -o refused" + small, dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kohalf: anim.gif: GIF images are not read; convert it to PNG or JPEG first\n");
  EXPECT_FALSE(fs::exists(dir / "refused"));
}

}  // namespace
