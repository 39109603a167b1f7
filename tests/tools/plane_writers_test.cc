// plane_writers_test.cc: the PNG, PBM and TIFF plane writers: the dots and
// the resolution each file records, read back through each format's own
// reader (libpng through the tool's reader, the tool's PBM reader, libtiff),
// and the failures each reports.
#include "tools/kohalf/plane_writers.h"

#include <tiffio.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/plane_files.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_testing::ReadText;
using kohalf_testing::TempDir;
using kohalf_tools::OpenPlaneWriter;
using kohalf_tools::PlaneFileInfo;
using kohalf_tools::PlaneFormat;

// Packed rows of random dots, denser towards the bottom, with every padding
// bit set (a writer must not show padding as dots), below `blank` rows
// without dots.
struct Plane {
  int width, height, rowBytes;
  std::vector<uint8_t> rows;
  bool Dot(int x, int y) const { return rows[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8) & 1; }
};
Plane RandomPlane(int width, int height, uint32_t seed, int blank = 0) {
  Plane p{width, height, (width + 7) / 8, {}};
  p.rows.assign(static_cast<size_t>(p.rowBytes) * height, 0);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < p.rowBytes * 8; ++x) {
      const bool dot = x >= width || (y >= blank && static_cast<int>(random() % height) < y);
      if (dot) p.rows[static_cast<size_t>(y) * p.rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return p;
}

// Writes the plane in bands of 1, 2, 3... rows.
void WritePlane(PlaneFormat format, const std::string &path, const Plane &p, int dpiX, int dpiY) {
  std::string error;
  auto writer = OpenPlaneWriter(format, path, {p.width, p.height, dpiX, dpiY}, &error);
  ASSERT_NE(writer, nullptr) << error;
  for (int y = 0, band = 1; y < p.height; y += band, ++band) {
    const int count = std::min(band, p.height - y);
    ASSERT_TRUE(writer->WriteRows(p.rows.data() + static_cast<size_t>(y) * p.rowBytes, p.rowBytes, count, &error))
        << error;
  }
  ASSERT_TRUE(writer->Finish(&error)) << error;
}

// Dots of a file, one byte a dot (1 a dot), by each format's reader.
std::vector<uint8_t> PngDots(const std::string &path) {
  kohalf_tools::Image image;
  std::string error;
  EXPECT_TRUE(kohalf_tools::ReadBitPng(path, &image, &error)) << error;
  for (uint8_t &v : image.pixels) v = v == 0 ? 1 : 0;
  return image.pixels;
}
std::vector<uint8_t> PbmDots(const std::string &path) {
  int w = 0, h = 0;
  std::vector<uint8_t> dots;
  std::string error;
  EXPECT_TRUE(kohalf_tools::ReadPlaneFile(path, &w, &h, &dots, &error)) << error;
  return dots;
}
struct TiffRead {
  std::vector<uint8_t> dots;
  uint16_t compression = 0, photometric = 0, unit = 0;
  float xres = 0, yres = 0;
};
TiffRead ReadTiff(const std::string &path) {
  TiffRead r;
  TIFF *tif = TIFFOpen(path.c_str(), "r");
  EXPECT_NE(tif, nullptr);
  if (tif == nullptr) return r;
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &r.compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &r.photometric);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &r.xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &r.yres);
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &r.unit);
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < h; ++y) {
    EXPECT_GE(TIFFReadScanline(tif, line.data(), y, 0), 0);
    for (uint32_t x = 0; x < w; ++x) {
      const bool set = line[x / 8] >> (7 - x % 8) & 1;
      // Min-is-white: a set bit is black, a dot.
      r.dots.push_back(set == (r.photometric == PHOTOMETRIC_MINISWHITE) ? 1 : 0);
    }
  }
  TIFFClose(tif);
  return r;
}

// The pHYs chunk of a PNG: dots per metre across and down, and the unit.
struct Phys {
  uint32_t x = 0, y = 0;
  int unit = -1;
};
Phys PngPhys(const std::string &path) {
  const std::string file = ReadText(path);
  Phys phys;
  const size_t at = file.find("pHYs");
  const size_t idat = file.find("IDAT");
  if (at == std::string::npos || at + 13 > file.size() || at > idat) return phys;
  auto be32 = [&](size_t i) {
    return uint32_t{static_cast<uint8_t>(file[i])} << 24 | uint32_t{static_cast<uint8_t>(file[i + 1])} << 16 |
           uint32_t{static_cast<uint8_t>(file[i + 2])} << 8 | static_cast<uint8_t>(file[i + 3]);
  };
  phys.x = be32(at + 4);
  phys.y = be32(at + 8);
  phys.unit = static_cast<uint8_t>(file[at + 12]);
  return phys;
}

std::vector<uint8_t> Expected(const Plane &p) {
  std::vector<uint8_t> dots;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) dots.push_back(p.Dot(x, y) ? 1 : 0);
  }
  return dots;
}

TEST(PlaneWriters, EveryFormatHoldsTheSameDotsAndTheResolution) {
  TempDir dir;
  struct Case {
    int width, height, dpiX, dpiY, blank;
  };
  // Widths off a whole byte and one over it; 1440x720 shows whether the two
  // axes are kept apart. The PNG writer holds its first rows while it picks
  // how to compress: the last two planes end that early, one on the rows
  // with dots it looks at, one on the bytes it may hold.
  for (const Case c : {Case{1001, 61, 1440, 720, 0}, Case{9, 3, 720, 720, 0}, Case{4096, 40, 300, 600, 0},
                       Case{3001, 300, 720, 720, 20}, Case{20001, 500, 720, 720, 450}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const Plane plane = RandomPlane(c.width, c.height, static_cast<uint32_t>(c.width), c.blank);
    const std::vector<uint8_t> expected = Expected(plane);
    WritePlane(PlaneFormat::kPng, dir / "p.png", plane, c.dpiX, c.dpiY);
    WritePlane(PlaneFormat::kPbm, dir / "p.pbm", plane, c.dpiX, c.dpiY);
    WritePlane(PlaneFormat::kTiff, dir / "p.tiff", plane, c.dpiX, c.dpiY);

    EXPECT_EQ(PngDots(dir / "p.png"), expected);
    const Phys phys = PngPhys(dir / "p.png");
    EXPECT_EQ(phys.unit, 1);  // metres
    EXPECT_NEAR(phys.x, c.dpiX / 0.0254, 0.5);
    EXPECT_NEAR(phys.y, c.dpiY / 0.0254, 0.5);

    // PBM has no field for the resolution: only the dots are compared.
    EXPECT_EQ(PbmDots(dir / "p.pbm"), expected);
    EXPECT_EQ(ReadText(dir / "p.pbm").substr(0, 3), "P4\n");

    const TiffRead tiff = ReadTiff(dir / "p.tiff");
    EXPECT_EQ(tiff.dots, expected);
    EXPECT_EQ(tiff.compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(tiff.unit, RESUNIT_INCH);
    EXPECT_FLOAT_EQ(tiff.xres, static_cast<float>(c.dpiX));
    EXPECT_FLOAT_EQ(tiff.yres, static_cast<float>(c.dpiY));
  }
}

TEST(PlaneWriters, TheSamePixelsAsTheWholePlanePng) {
  TempDir dir;
  const Plane plane = RandomPlane(203, 17, 3);
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePackedBitPng(dir / "whole.png", plane.rows.data(), plane.width, plane.height,
                                              plane.rowBytes, &error))
      << error;
  WritePlane(PlaneFormat::kPng, dir / "stream.png", plane, 720, 720);
  EXPECT_EQ(PngDots(dir / "stream.png"), PngDots(dir / "whole.png"));
}

TEST(PlaneWriters, FailuresNameTheFileAndTheReason) {
  TempDir dir;
  const Plane plane = RandomPlane(100, 50, 5);
  for (PlaneFormat format : {PlaneFormat::kPng, PlaneFormat::kPbm, PlaneFormat::kTiff}) {
    SCOPED_TRACE(kohalf_tools::PlaneFormatName(format));
    std::string error;
    // A folder that is not there.
    EXPECT_EQ(OpenPlaneWriter(format, dir / "none/p", {100, 50, 720, 720}, &error), nullptr);
    EXPECT_EQ(error, dir / "none/p" + ": cannot create: No such file or directory");

    // A full disk, found when the file is made, on a write or at the latest
    // when it is finished.
    auto full = OpenPlaneWriter(format, "/dev/full", {100, 50, 720, 720}, &error);
    const bool ok = full != nullptr && full->WriteRows(plane.rows.data(), plane.rowBytes, 50, &error) &&
                    full->Finish(&error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "/dev/full: cannot write: No space left on device");

    // Too many rows, and too few.
    auto writer = OpenPlaneWriter(format, dir / "p", {100, 50, 720, 720}, &error);
    ASSERT_NE(writer, nullptr) << error;
    EXPECT_FALSE(writer->WriteRows(plane.rows.data(), plane.rowBytes, 51, &error));
    EXPECT_EQ(error, dir / "p" + ": 51 rows for a plane of 50");
    ASSERT_TRUE(writer->WriteRows(plane.rows.data(), plane.rowBytes, 49, &error)) << error;
    EXPECT_FALSE(writer->Finish(&error));
    EXPECT_EQ(error, dir / "p" + ": 49 of 50 rows written");
  }
}

}  // namespace
