// proof_stream_test.cc: the proof made as the rows pass gives the pixels of
// the proof made from the whole page, on pages whose widths are neither
// whole bytes nor whole cells, with cells that are not square (1440x720),
// fed in uneven bands, on one thread or on strips of columns side by side;
// and its PNG holds the same pixels.
#include "tools/kohalf/proof_stream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_testing::TempDir;
using kohalf_tools::DotPlanes;
using kohalf_tools::Image;
using kohalf_tools::ProofPage;
using kohalf_tools::ProofStyle;

// The proof as it was made from a whole page, dot by dot: the reference the
// streaming count must match pixel for pixel.
Image ReferenceProof(const DotPlanes &planes, int resolutionX, int resolutionY, int maxWidth,
                     const ProofStyle &style) {
  // The cell takes its proportions from the two resolutions: at 1440x720 it is 2 dots across for
  // each one down, which makes it square on paper.
  const int dpi = std::min(resolutionX, resolutionY);
  const int unitX = resolutionX / dpi, unitY = resolutionY / dpi;
  int scale = 1;
  while (planes.width / (unitX * scale) > maxWidth) ++scale;
  // The scale grows until the proof fits: 1003 dots at 1440x720 with at most 170 pixels give 501,
  // 250, then 167, so scale 3 and cells of 6x3 dots.
  const int fx = unitX * scale, fy = unitY * scale;
  // Columns and rows that do not fill a last cell are dropped: 1003 / 6 is 167 and one column is
  // left out. A page smaller than a cell still gets one pixel.
  const int width = std::max(1, planes.width / fx), height = std::max(1, planes.height / fy);
  Image proof = Image::Make(width, height, 3, 255);
  constexpr int kCombos = kohalf_color::kOverprints;
  // A single plane is black, so its dots must land on bit 3, where black is when there are four
  // planes.
  const int shift = planes.count == 1 ? 3 : 0;
  for (int py = 0; py < height; ++py) {
    std::vector<int32_t> counts(static_cast<size_t>(width) * kCombos, 0);
    for (int y = py * fy; y < std::min(planes.height, (py + 1) * fy); ++y) {
      for (int x = 0; x < std::min(planes.width, width * fx); ++x) {
        // One bit for each ink at this dot: planes 0 and 2 together give 1 + 4 = 5. Each
        // combination is counted apart, since overprinted inks have a color of their own.
        int combo = 0;
        for (int k = 0; k < planes.count; ++k) combo |= planes.Dot(k, x, y) << (k + shift);
        if (combo != 0) ++counts[static_cast<size_t>(x / fx) * kCombos + combo];
      }
    }
    const double cell = static_cast<double>(fx) * fy;
    for (int px = 0; px < width; ++px) {
      double area[kCombos];
      int32_t inked = 0;
      for (int j = 1; j < kCombos; ++j) {
        area[j] = counts[static_cast<size_t>(px) * kCombos + j] / cell;
        inked += counts[static_cast<size_t>(px) * kCombos + j];
      }
      // Paper is what the inked dots leave of the full cell. A page lower than its cell, such as 5
      // rows in a cell of 7, therefore has the rows that are not there counted as paper.
      area[0] = (cell - inked) / cell;
      kohalf_tools::ProofColor(style, area, proof.Row(py) + 3 * px);
    }
  }
  return proof;
}

// Planes of random dots whose density runs across the page (so that every
// overprint turns up in different amounts), a different run for each ink,
// and solid and empty patches.
DotPlanes RandomPlanes(int width, int height, int count, uint32_t seed) {
  DotPlanes planes = DotPlanes::Make(width, height, count);
  // A fixed seed gives the same dots on every run, so a mismatch can be repeated.
  std::mt19937 random(seed);
  for (int k = 0; k < count; ++k) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int level = (x * (k + 1) + y * (4 - k)) % 256;
        // Squares of 16 dots in a cycle of seven, one solid and one empty. Adding k shifts the
        // cycle for each ink, so a solid patch of one lies over different tones of the others.
        const bool solid = (x / 16 + y / 16 + k) % 7 == 0, empty = (x / 16 + y / 16 + k) % 7 == 1;
        if (!empty && (solid || static_cast<int>(random() % 256) < level)) {
          // The leftmost dot is the highest bit: x = 10 sets 0x20 in byte 1.
          planes.Row(k, y)[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
      }
    }
  }
  return planes;
}

ProofStyle Style(int x, int y) {
  ProofStyle style;
  std::string error;
  EXPECT_TRUE(kohalf_tools::DefaultProofStyle(x, y, false, &style, &error)) << error;
  return style;
}

struct Case {
  const char *name;
  int width, height, count, dpiX, dpiY, maxWidth;
};
// maxWidth is what sets the cell size: 1201 / 11 is 109, the first width that fits, hence 11x11
// cells whose edges fall inside bytes.
const Case kCases[] = {
    {"4 inks 1440x720, cells 6x3", 1003, 331, 4, 1440, 720, 170},
    {"4 inks 720x720, cells 1x1", 97, 41, 4, 720, 720, 200},
    {"4 inks 720x720, cells 11x11 over bytes", 1201, 140, 4, 720, 720, 109},
    {"black 720x720, cells 3x3", 997, 203, 1, 720, 720, 333},
    {"black 1440x720, cells 26x13", 1301, 77, 1, 1440, 720, 50},
    {"a page lower than a cell", 13, 5, 4, 720, 720, 1},
    {"a page narrower than a cell", 1, 9, 4, 1440, 720, 100},
};

TEST(ProofStream, TheWholePageProofsPixelsFromUnevenBands) {
  TempDir dir;
  for (const Case &c : kCases) {
    const DotPlanes planes = RandomPlanes(c.width, c.height, c.count, static_cast<uint32_t>(c.width));
    const ProofStyle style = Style(c.dpiX, c.dpiY);
    const Image expected = ReferenceProof(planes, c.dpiX, c.dpiY, c.maxWidth, style);
    // The proof must not depend on the number of threads, so both runs are held to the same
    // reference.
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      std::string error;
      const ProofPage page{c.width, c.height, c.count, c.dpiX, c.dpiY, c.maxWidth, threads};
      auto stream = kohalf_tools::OpenProofStream(page, style, dir / "proof.png", &error);
      ASSERT_NE(stream, nullptr) << error;
      EXPECT_EQ(stream->Shape().width, expected.width);
      EXPECT_EQ(stream->Shape().height, expected.height);
      // Bands of 1, 2, 3... rows, so that bands and cells seldom line up.
      for (int y = 0, band = 1; y < c.height; y += band, ++band) {
        // The last band is cut to the rows that are left, because a stream refuses rows past its
        // page.
        const int rows = std::min(band, c.height - y);
        // The entries of planes the page does not have stay null; a black page sets the first
        // alone.
        const uint8_t *starts[4] = {};
        for (int k = 0; k < c.count; ++k) starts[k] = planes.Row(k, y);
        ASSERT_TRUE(stream->AddRows(starts, planes.rowBytes, rows, &error)) << error;
      }
      ASSERT_TRUE(stream->Finish(&error)) << error;
      EXPECT_EQ(stream->Proof().pixels, expected.pixels);

      Image written;
      // Read back after Finish, once the last rows have been given and the file completed.
      ASSERT_TRUE(kohalf_tools::ReadPng(dir / "proof.png", &written, &error)) << error;
      EXPECT_EQ(written.width, expected.width);
      EXPECT_EQ(written.pixels, expected.pixels);
    }
    // The call that takes a whole page has to agree with the reference as well, so the two ways of
    // making a proof cannot drift apart.
    EXPECT_EQ(kohalf_tools::MakeProof(planes, c.dpiX, c.dpiY, c.maxWidth, style).pixels, expected.pixels);
  }
}

TEST(ProofStream, RowsPastThePageAndMissingRowsAreRefused) {
  const ProofStyle style = Style(720, 720);
  const DotPlanes planes = RandomPlanes(40, 10, 1, 1);
  const uint8_t *rows[1] = {planes.Row(0, 0)};
  std::string error;
  auto stream = kohalf_tools::OpenProofStream({40, 10, 1, 720, 720, 20}, style, "", &error);
  ASSERT_NE(stream, nullptr) << error;
  // Refused for the count alone, before the 10 rows of the plane could be overrun. The stream
  // stays usable: the 9 rows added next are accepted, and the later message counts 9, not 20.
  EXPECT_FALSE(stream->AddRows(rows, planes.rowBytes, 11, &error));
  EXPECT_EQ(error, "proof: 11 rows for a page of 10");
  ASSERT_TRUE(stream->AddRows(rows, planes.rowBytes, 9, &error)) << error;
  EXPECT_FALSE(stream->Finish(&error));
  EXPECT_EQ(error, "proof: 9 of 10 rows given");

  // Three planes are turned down when the stream is opened, as is a file that cannot be created,
  // so the caller learns of both before giving any rows.
  EXPECT_EQ(kohalf_tools::OpenProofStream({40, 10, 3, 720, 720, 20}, style, "", &error), nullptr);
  EXPECT_EQ(kohalf_tools::OpenProofStream({40, 10, 1, 720, 720, 20}, style, "/nonexistent/p.png", &error), nullptr);
  EXPECT_EQ(error, "/nonexistent/p.png: cannot create: No such file or directory");
}

}  // namespace

namespace {

// The table encoder against the power at every code's edge, on both sides
// of it, and between.
TEST(ProofStream, AFailedWriteOfThePngNamesTheFile) {
  // /dev/full is a Linux device that opens normally and fails on writing for lack of space, which
  // gives a write error without filling a disk.
  const DotPlanes planes = RandomPlanes(3000, 400, 4, 2);
  std::string error;
  auto stream = kohalf_tools::OpenProofStream({3000, 400, 4, 720, 720, 1000}, Style(720, 720), "/dev/full", &error);
  ASSERT_NE(stream, nullptr) << error;
  bool ok = true;
  // Stops at the first failure so that its message is kept. Pages of 400 rows make six bands of 64
  // and one of 16.
  for (int y = 0; ok && y < planes.height; y += 64) {
    const uint8_t *rows[4];
    for (int k = 0; k < 4; ++k) rows[k] = planes.Row(k, y);
    ok = stream->AddRows(rows, planes.rowBytes, std::min(64, planes.height - y), &error);
  }
  // Buffered output may hide the error until the file is finished, so the failure may come from
  // AddRows or from Finish.
  if (ok) ok = stream->Finish(&error);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(error.starts_with("/dev/full: ")) << error;
}

TEST(SrgbEncoder, TheCodesOfEncodeSrgbAtEveryEdge) {
  const kohalf_tools::SrgbEncoder encoder;
  // Starts at 1 because an edge lies between a code and the one below it, and code 0 has none
  // below.
  for (int code = 1; code < 256; ++code) {
    const double edge = encoder.From(code);
    // The edge, its nearest neighbors in double precision and the middle of the step below: a
    // table that is off by a single rounding shows at one of them.
    for (double v : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 1.0), (edge + encoder.From(code - 1)) / 2}) {
      ASSERT_EQ(encoder.Encode(v), kohalf_tools::EncodeSrgb(v)) << v;
    }
    // Pins down what From means: the smallest value that encodes to `code`, with the next smaller
    // double still giving the code below.
    EXPECT_EQ(kohalf_tools::EncodeSrgb(edge), code);
    EXPECT_EQ(kohalf_tools::EncodeSrgb(std::nextafter(edge, 0.0)), code - 1);
  }
  std::mt19937_64 random(1);
  for (int i = 0; i < 200000; ++i) {
    // The range reaches past 0 and 1 on purpose, so that both encoders must also agree on values
    // outside the valid range.
    const double v = std::uniform_real_distribution<double>(-0.1, 1.1)(random);
    ASSERT_EQ(encoder.Encode(v), kohalf_tools::EncodeSrgb(v)) << v;
  }
}

}  // namespace
