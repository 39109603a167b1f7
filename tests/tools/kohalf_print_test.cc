// kohalf_print_test.cc: `kohalf print` end to end: every job of the default
// selection table, dot coverage along gray ramps, parallel runs equal to
// serial ones, and errors that leave nothing behind.
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/planes.h"
#include "tools/kohalf/png_io.h"
#include "tools/kohalf/print_jobs.h"
#include "tools/resgen/default_pack.h"

namespace {

using kohalf_testing::ReadText;
using kohalf_testing::TempDir;
using kohalf_tools::Image;

using kohalf_testing::Kohalf;
// A 1-bit plane written by print, one byte per dot position (0: a dot).
Image LoadPlane(const std::string &path) {
  Image image;
  std::string error;
  // A failed read is recorded but does not stop the caller, which goes on with whatever the image
  // then holds.
  EXPECT_TRUE(kohalf_tools::ReadBitPng(path, &image, &error)) << error;
  return image;
}

void Save(const std::string &path, const Image &image) {
  std::string error;
  // ASSERT needs a function returning void and leaves only Save, not the test that called it.
  ASSERT_TRUE(kohalf_tools::WritePng(path, image, &error)) << error;
}

// Patches of gray from white to black, `size` pixels square, in one row.
Image GrayRamp(int steps, int size) {
  Image image = Image::Make(steps * size, size, 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < steps * size; ++x) {
      // Integer division gives each patch one flat value: 4 steps yield 255, 170, 85 and 0. At
      // least 2 steps are needed, as the divisor is steps - 1.
      const uint8_t v = static_cast<uint8_t>(255 - 255 * (x / size) / (steps - 1));
      for (int c = 0; c < 3; ++c) image.Row(y)[3 * x + c] = v;
    }
  }
  return image;
}

// Color and normal mode are expressed by leaving their options out. A gray matrix job at 360 by
// 360 gives "--engine matrix --resolution 360x360 --gray".
std::string JobFlags(const kohalf_tools::JobRequest &job) {
  return "--engine " + job.engine + " --resolution " + std::to_string(job.resolutionX) + "x" +
         std::to_string(job.resolutionY) + (job.gray ? " --gray" : "") +
         (job.enhanced ? " --mode enhanced" : "");
}

TEST(KohalfPrint, EveryJobPrintsPlanesOfTheImageSize) {
  TempDir dir;
  Image image = GrayRamp(4, 10);
  for (int y = 0; y < image.height; ++y) image.Row(y)[0] = 0;  // a dark column
  Save(dir / "small.png", image);
  const auto jobs = kohalf_tools::AllJobs();
  // The fixed count keeps the loop from passing on an empty or shortened list; it has to be
  // updated when the jobs change.
  ASSERT_EQ(jobs.size(), 80u);
  for (const auto &job : jobs) {
    const std::string flags = JobFlags(job);
    // With --raw a plane has the size of the image, 4 x 10 by 10 positions, whatever the job's
    // resolution.
    const auto result = Kohalf("print small.png --raw -q -o out " + flags, dir);
    ASSERT_EQ(result.status, 0) << flags << ": " << result.err;
    const char *inks[4] = {"C", "M", "Y", "K"};
    // Gray jobs print with black alone, so the loop starts at K.
    for (int k = job.gray ? 3 : 0; k < 4; ++k) {
      const Image plane = LoadPlane(dir / (std::string("out/small.") + inks[k] + ".png"));
      EXPECT_EQ(plane.width, 40) << flags << " " << inks[k];
      EXPECT_EQ(plane.height, 10) << flags << " " << inks[k];
    }
    EXPECT_EQ(std::filesystem::exists(dir / "out/small.C.png"), !job.gray) << flags;
    std::filesystem::remove_all(dir / "out");
  }
}

// Dots of each ink per ramp patch.
std::vector<std::vector<int>> PatchDots(const TempDir &dir, const std::string &stem, int steps,
                                        int size, bool gray) {
  // The result is indexed by ink, then by patch; a gray run has a single row, for K.
  std::vector<std::vector<int>> dots;
  const char *inks[4] = {"C", "M", "Y", "K"};
  for (int k = gray ? 3 : 0; k < 4; ++k) {
    const Image plane = LoadPlane(dir / ("out/" + stem + "." + inks[k] + ".png"));
    std::vector<int> counts(steps, 0);
    for (int y = 0; y < plane.height; ++y) {
      // x / size is the patch number. It stays below steps only while the plane is no wider than
      // steps * size, which holds for --raw runs of a GrayRamp made with the same two values.
      for (int x = 0; x < plane.width; ++x) counts[x / size] += plane.Row(y)[x] == 0 ? 1 : 0;
    }
    dots.push_back(counts);
  }
  return dots;
}

// Each patch's lightness through the printer model, from the planes.
std::vector<double> PatchLightness(const TempDir &dir, const std::string &stem, int steps, int size, bool gray) {
  const char *inks[4] = {"C", "M", "Y", "K"};
  std::vector<Image> planes;
  for (int k = gray ? 3 : 0; k < 4; ++k) planes.push_back(LoadPlane(dir / ("out/" + stem + "." + inks[k] + ".png")));
  kohalf_tools::ProofStyle style;
  std::string error;
  EXPECT_TRUE(kohalf_tools::DefaultProofStyle(720, 720, false, &style, &error)) << error;
  std::vector<double> lightness;
  for (int s = 0; s < steps; ++s) {
    double area[kohalf_color::kOverprints] = {};
    for (int y = 0; y < planes[0].height; ++y) {
      for (int x = s * size; x < (s + 1) * size; ++x) {
        int combo = 0;
        for (size_t k = 0; k < planes.size(); ++k) {
          if (planes[k].Row(y)[x] == 0) combo |= 1 << (gray ? 3 : k);
        }
        area[combo] += 1.0 / (size * planes[0].height);
      }
    }
    const kohalf_color::Xyz xyz = kohalf_color::ColorOfAreas(style.response, area);
    lightness.push_back(kohalf_color::XyzToLab(kohalf_color::MediaRelative(style.response.paper, xyz)).l);
  }
  return lightness;
}

// Black generation takes colors away as black comes in, so single inks may
// fall along a gray ramp; what the ramp must do is darken at every step.
TEST(KohalfPrint, GrayRampDarkensAtEveryStepAndWhitePrintsNothing) {
  TempDir dir;
  const int steps = 9, size = 32;
  Save(dir / "ramp.png", GrayRamp(steps, size));
  for (const char *engine : {"diffusion", "screen", "matrix"}) {
    for (bool gray : {false, true}) {
      const std::string flags = std::string("--engine ") + engine + (gray ? " --gray" : "");
      ASSERT_EQ(Kohalf("print ramp.png --raw -q -o out " + flags, dir).status, 0) << flags;
      for (const auto &ink : PatchDots(dir, "ramp", steps, size, gray)) EXPECT_EQ(ink[0], 0) << flags << ": white prints no dot";
      const std::vector<double> l = PatchLightness(dir, "ramp", steps, size, gray);
      for (int s = 1; s < steps; ++s) EXPECT_LT(l[s], l[s - 1]) << flags << " step " << s;
      std::filesystem::remove_all(dir / "out");
    }
  }
}

// Pages of 2097 rows, not a whole number of bands, and three of them for
// two or three workers: at every --segments each worker writes what one
// alone writes.
TEST(KohalfPrint, ParallelRunEqualsSerialRunByteForByte) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) {
    Image image = GrayRamp(5, 24 + 8 * i);
    for (size_t p = 0; p < image.pixels.size(); p += 7) image.pixels[p] = static_cast<uint8_t>(p * (i + 3));
    Save(dir / ("img" + std::to_string(i) + ".png"), image);
  }
  for (const char *segments : {"1", "3"}) {
    const std::string common = std::string("print img0.png img1.png img2.png -q --paper 60x80 --resolution 360x360 ") +
                               "--segments " + segments + " ";
    ASSERT_EQ(Kohalf(common + "-j 1 -o serial", dir).status, 0);
    ASSERT_EQ(Kohalf(common + "-j 3 -o parallel", dir).status, 0);
    ASSERT_EQ(Kohalf(common + "-j 2 -o two", dir).status, 0);
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir / "serial")) {
      const std::string name = entry.path().filename();
      EXPECT_EQ(ReadText(entry.path()), ReadText(dir / ("parallel/" + name))) << name << " segments " << segments;
      EXPECT_EQ(ReadText(entry.path()), ReadText(dir / ("two/" + name))) << name << " segments " << segments;
      ++files;
    }
    EXPECT_EQ(files, 3 * 5 + 1);  // four planes and a proof a page, and proof.png
    for (const char *out : {"serial", "parallel", "two"}) std::filesystem::remove_all(dir / out);
  }
}

// A binary map is printed from the file in place, its rows handed to the
// band calls as they lie when one CPU makes them, or through the row ring
// when more do; a PNG is decoded whole on one CPU and beside the printing
// on more. The planes are those of the same samples as an ASCII map, which
// is decoded into memory, on one CPU and on all of them.
TEST(KohalfPrint, MapsReadInPlaceAndPngsDecodedAlongsidePrintAsDecodedOnes) {
  TempDir dir;
  std::filesystem::create_directories(dir / "binary");
  std::filesystem::create_directories(dir / "ascii");
  const int w = 97, h = 70;
  for (int channels : {1, 3}) {
    const std::string name = channels == 1 ? "pic.pgm" : "pic.ppm";
    const std::string size = "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::string binary = (channels == 1 ? "P5" : "P6") + size;
    std::string ascii = (channels == 1 ? "P2" : "P3") + size;
    for (int i = 0; i < w * h * channels; ++i) {
      const int v = (i / channels % w * 255 / w + i * 37 % 23) & 255;
      binary += static_cast<char>(v);
      ascii += std::to_string(v) + (i % 16 == 15 ? "\n" : " ");
    }
    std::ofstream(dir / ("binary/" + name), std::ios::binary) << binary;
    std::ofstream(dir / ("ascii/" + name), std::ios::binary) << ascii;
    Image png = Image::Make(w, h, channels);
    std::memcpy(png.pixels.data(), binary.data() + binary.size() - png.pixels.size(), png.pixels.size());
    std::filesystem::create_directories(dir / (channels == 1 ? "gray-png" : "rgb-png"));
    Save(dir / (channels == 1 ? "gray-png/pic.png" : "rgb-png/pic.png"), png);
  }
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  const char *const jobs[] = {"--gray --engine screen", "--engine screen --variant 1", "--engine matrix",
                              "--engine diffusion"};
  for (bool oneCpu : {true, false}) {
    ASSERT_EQ(sched_setaffinity(0, sizeof one, oneCpu ? &one : &all), 0);  // the runs inherit it
    for (const char *job : jobs) {
      const struct {
        const char *in, *ascii;
      } pairs[] = {{"binary/pic.pgm", "ascii/pic.pgm"}, {"binary/pic.ppm", "ascii/pic.ppm"},
                   {"gray-png/pic.png", "ascii/pic.pgm"}, {"rgb-png/pic.png", "ascii/pic.ppm"}};
      for (const auto &pair : pairs) {
        const std::string run = std::string(job) + " " + pair.in + (oneCpu ? " on one CPU" : "");
        const std::string flags = std::string(" --raw -q --no-proof --format pbm --force ") + job;
        ASSERT_EQ(Kohalf(std::string("print ") + pair.in + flags + " -o out-binary", dir).status, 0) << run;
        ASSERT_EQ(Kohalf(std::string("print ") + pair.ascii + flags + " -o out-ascii", dir).status, 0) << run;
        int planes = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir / "out-binary")) {
          const std::string plane = entry.path().filename();
          EXPECT_EQ(ReadText(entry.path()), ReadText(dir / ("out-ascii/" + plane))) << run << ": " << plane;
          ++planes;
        }
        EXPECT_EQ(planes, std::string(job).find("--gray") != std::string::npos ? 1 : 4) << run;
        std::filesystem::remove_all(dir / "out-binary");
        std::filesystem::remove_all(dir / "out-ascii");
      }
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

// The files a run writes follow --format and --proof; the planes hold the
// same dots whatever their format.
TEST(KohalfPrint, FormatAndProofChooseTheFiles) {
  TempDir dir;
  Save(dir / "ramp.png", GrayRamp(4, 20));
  struct Case {
    const char *flags;
    std::vector<std::string> files;  // every file the run leaves in out
  };
  const Case cases[] = {
      {"", {"proof.png", "ramp.C.png", "ramp.K.png", "ramp.M.png", "ramp.Y.png", "ramp.proof.png"}},
      {"--proof --format png", {"proof.png", "ramp.C.png", "ramp.K.png", "ramp.M.png", "ramp.Y.png", "ramp.proof.png"}},
      {"--no-proof", {"ramp.C.png", "ramp.K.png", "ramp.M.png", "ramp.Y.png"}},
      {"--format pbm --gray", {"proof.png", "ramp.K.pbm", "ramp.proof.png"}},
      {"--format tiff --no-proof", {"ramp.C.tiff", "ramp.K.tiff", "ramp.M.tiff", "ramp.Y.tiff"}},
  };
  for (const Case &c : cases) {
    const auto result = Kohalf(std::string("print ramp.png --raw -q -o out ") + c.flags, dir);
    ASSERT_EQ(result.status, 0) << c.flags << ": " << result.err;
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir / "out")) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.files) << c.flags;
    std::filesystem::remove_all(dir / "out");
  }
  // A P4 plane: its header, then the rows of the PNG plane's dots.
  ASSERT_EQ(Kohalf("print ramp.png --raw -q --gray -o png", dir).status, 0);
  ASSERT_EQ(Kohalf("print ramp.png --raw -q --gray --format pbm -o pbm", dir).status, 0);
  const Image plane = LoadPlane(dir / "png/ramp.K.png");
  const std::string pbm = ReadText(dir / "pbm/ramp.K.pbm");
  const std::string header = "P4\n80 20\n";
  ASSERT_EQ(pbm.substr(0, header.size()), header);
  ASSERT_EQ(pbm.size(), header.size() + 10 * 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool dot = (static_cast<uint8_t>(pbm[header.size() + 10 * y + x / 8]) >> (7 - x % 8)) & 1;
      ASSERT_EQ(dot, plane.Row(y)[x] == 0) << x << "," << y;
    }
  }
  for (const char *bad : {"--format gif", "--proof --no-proof"}) {
    const auto result = Kohalf(std::string("print ramp.png --raw -q -o out ") + bad, dir);
    EXPECT_EQ(result.status, 2) << bad;
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << bad;
  }
}

// The figures of --timings: "peak memory N MiB" and "at most SIZE planned".
struct RunFigures {
  double peakMiB = -1;
  std::string planned;
};
RunFigures FiguresOf(const std::string &err) {
  RunFigures figures;
  const size_t peak = err.find("peak memory ");
  if (peak != std::string::npos) figures.peakMiB = std::stod(err.substr(peak + 12));
  const size_t most = err.find("at most ");
  if (most != std::string::npos) figures.planned = err.substr(most + 8, err.find(" planned", most) - most - 8);
  return figures;
}

// A page twice as tall does not take twice the memory: its planes are
// written as they are made. Whole planes would add about 14 MiB here.
// (AddressSanitizer's quarantine, which keeps freed memory resident, is
// turned off, so that a sanitized build measures the same.)
TEST(KohalfPrint, MemoryDoesNotGrowWithThePage) {
  TempDir dir;
  Save(dir / "small.png", GrayRamp(4, 16));
  const auto print = [&](const std::string &paper) {
    return kohalf_testing::RunTool(
        "/bin/sh",
        "-c \"ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0 exec '" KOHALF_PROGRAM
        "' print small.png -q --no-proof --timings --engine screen --resolution 720x720 --margin 0 --paper " +
            paper + " -o out" + paper + "\"",
        dir);
  };
  const auto shorter = print("150x250");
  const auto taller = print("150x500");
  ASSERT_EQ(shorter.status, 0) << shorter.err;
  ASSERT_EQ(taller.status, 0) << taller.err;
  const double a = FiguresOf(shorter.err).peakMiB, b = FiguresOf(taller.err).peakMiB;
  ASSERT_GT(a, 0) << shorter.err;
  EXPECT_LT(b, a + 6) << "peak memory " << a << " MiB for 7087 rows, " << b << " MiB for 14173";
}

// Workers wait for each other rather than plan more memory than the run
// may take: a budget for one page at a time still prints every page, as
// one worker does.
TEST(KohalfPrint, WorkersWaitForTheMemoryBudget) {
  TempDir dir;
  for (int i = 0; i < 3; ++i) Save(dir / ("p" + std::to_string(i) + ".png"), GrayRamp(4, 64 + 8 * i));
  const std::string common = "print p0.png p1.png p2.png --raw -q --timings ";
  const auto wide = Kohalf(common + "-j 3 -o wide", dir);
  ASSERT_EQ(wide.status, 0) << wide.err;
  const auto tight = Kohalf(common + "-j 3 --limit-memory 4M -o tight", dir);
  ASSERT_EQ(tight.status, 0) << tight.err;
  const auto serial = Kohalf(common + "-j 1 -o serial", dir);
  ASSERT_EQ(serial.status, 0) << serial.err;
  // Three pages at once plan more than 4 MiB; one at a time, less.
  const auto mib = [](const std::string &size) {
    return std::stod(size) * (size.find("MiB") != std::string::npos ? 1 : size.find("KiB") != std::string::npos ? 1.0 / 1024 : 0);
  };
  EXPECT_GT(mib(FiguresOf(wide.err).planned), 4) << wide.err;
  EXPECT_LE(mib(FiguresOf(tight.err).planned), 4) << tight.err;
  for (const auto &entry : std::filesystem::directory_iterator(dir / "serial")) {
    const std::string name = entry.path().filename();
    EXPECT_EQ(ReadText(entry.path()), ReadText(dir / ("tight/" + name))) << name;
  }
}

TEST(KohalfPrint, CalibrationChangesThePlanes) {
  TempDir dir;
  Save(dir / "ramp.png", GrayRamp(5, 16));
  ASSERT_EQ(Kohalf("print ramp.png --raw -q -o plain", dir).status, 0);
  // Only the first value differs from 50. The C plane must change, while M, still at 50, must
  // match the uncalibrated run exactly.
  ASSERT_EQ(Kohalf("print ramp.png --raw -q --calibrate 60,50,50,50 -o calibrated", dir).status, 0);
  EXPECT_NE(ReadText(dir / "plain/ramp.C.png"), ReadText(dir / "calibrated/ramp.C.png"));
  EXPECT_EQ(ReadText(dir / "plain/ramp.M.png"), ReadText(dir / "calibrated/ramp.M.png"));
}

// The two-level engine posterizes an image of many colors: one warning per
// run, naming the first such image, whatever the other engines or -q.
TEST(KohalfPrint, TwoLevelWarnsOnceOfImagesOfManyColors) {
  TempDir dir;
  Image gradient = Image::Make(64, 64, 3);  // 4096 colors
  Image flat = Image::Make(64, 64, 3);      // four flat colors
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t *g = gradient.Row(y) + 3 * x, *f = flat.Row(y) + 3 * x;
      g[0] = static_cast<uint8_t>(4 * x), g[1] = static_cast<uint8_t>(4 * y), g[2] = 128;
      f[0] = x < 32 ? 255 : 0, f[1] = y < 32 ? 255 : 0, f[2] = 40;
    }
  }
  Save(dir / "photo.png", gradient);
  Save(dir / "photo2.png", gradient);
  Save(dir / "flat.png", flat);
  struct Case {
    const char *arguments;
    const char *named;  // nullptr: no warning
  };
  const Case cases[] = {
      {"flat.png photo.png photo2.png --engine two-level",
       "photo.png (and 1 other image) has 1024 or more distinct colors"},
      {"flat.png --engine two-level", nullptr},
      {"flat.png --engine two-level --gray", nullptr},
      {"photo.png --engine two-level --gray", "photo.png has"},
      {"photo.png --engine diffusion", nullptr},
      {"photo.png --engine screen", nullptr},
      {"photo.png --engine matrix", nullptr},
      {"--engine two-level", "the test chart has"},  // its ramps and hue sweep turn flat
  };
  const std::string warning = "kohalf: the two-level engine prints two levels per ink";
  for (const Case &c : cases) {
    const auto result = Kohalf(std::string("print -q --raw -o out ") + c.arguments, dir);
    EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out/proof.png")) << c.arguments;
    const size_t at = result.err.find(warning);
    if (c.named == nullptr) {
      EXPECT_EQ(at, std::string::npos) << c.arguments << ": " << result.err;
    } else {
      EXPECT_NE(at, std::string::npos) << c.arguments << ": " << result.err;
      EXPECT_EQ(result.err.rfind(warning), at) << c.arguments << ": once per run";
      EXPECT_NE(result.err.find(c.named), std::string::npos) << c.arguments << ": " << result.err;
    }
    std::filesystem::remove_all(dir / "out");
  }
}

// An input cut short while it is printed (its mapping loses the pages it
// still had to give) ends the run in one line, with no planes left behind.
TEST(KohalfPrint, AnInputCutShortWhilePrintedFailsInOneLine) {
  TempDir dir;
  {
    // Large enough to be still in use when it is cut.
    const int side = 6000;
    std::ofstream f(dir / "big.pgm", std::ios::binary);
    f << "P5\n" << side << " " << side << "\n255\n";
    std::string row(side, '\0');
    for (int x = 0; x < side; ++x) row[x] = static_cast<char>(x * 255 / (side - 1));
    for (int y = 0; y < side; ++y) f << row;
  }
  // Once the file is mapped, it is cut to one page.
  const std::string script = "cd '" + dir.path() + "' && { '" KOHALF_PROGRAM "' print big.pgm --raw --gray -q "
                             "--no-proof -o out 2>err & p=$!; "
                             "until grep -q big.pgm /proc/$p/maps 2>/dev/null; do kill -0 $p 2>/dev/null || break; done; "
                             "truncate -s 4096 big.pgm; wait $p; echo $? >status; }";
  ASSERT_EQ(std::system(script.c_str()), 0);
  const std::string status = ReadText(dir / "status");
  if (status == "0\n") GTEST_SKIP() << "the run was through before its input could be cut";
  EXPECT_EQ(status, "1\n");
  EXPECT_EQ(ReadText(dir / "err"), "kohalf: an input file was cut short while it was being read\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

TEST(KohalfPrint, ErrorsNameTheProblemAndLeaveNoPlanes) {
  TempDir dir;
  Save(dir / "ok.png", GrayRamp(3, 8));
  std::ofstream(dir / "junk.pack") << "not a pack";
  // A pack with the selection table only: the color table it names is missing.
  {
    kohalf_resources::Pack builtin;
    std::string error;
    ASSERT_TRUE(kohalf_resources::LoadPack("", &builtin, &error)) << error;
    std::vector<kohalf_resources::Resource> some = {*builtin.Find(0)};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kohalf_resources::WritePack(some, &bytes, &error)) << error;
    std::ofstream(dir / "partial.pack", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A PNG cut off half way through its image data, which fails while its
  // first rows may already be printing.
  {
    Image noise = Image::Make(600, 600, 1);
    for (size_t p = 0; p < noise.pixels.size(); ++p) noise.pixels[p] = static_cast<uint8_t>(p * 2654435761u >> 13);
    Save(dir / "cut.png", noise);
    std::filesystem::resize_file(dir / "cut.png", std::filesystem::file_size(dir / "cut.png") / 2);
  }
  // Maps whose data is short, or whose header claims more rows than the file holds.
  std::ofstream(dir / "short.pgm", std::ios::binary) << "P5\n8 8\n255\n" << std::string(63, 'x');
  std::ofstream(dir / "claims.ppm", std::ios::binary) << "P6\n4000 3000\n255\n" << std::string(3 * 4000 * 2, 'x');
  struct Case {
    const char *arguments;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"print cut.png -o out --engine screen", 1, "cut.png: damaged PNG: the file ends early"},
      {"print short.pgm -o out", 1, "short.pgm: damaged PNM: the file ends early (63 bytes of pixels, 64 needed)"},
      {"print ok.png claims.ppm -o out", 1, "claims.ppm: damaged PNM: the file ends early"},
      {"print ok.png -o out --engine spray", 2, "--engine 'spray' is not known"},
      {"print ok.png -o out --resolution 600x600", 2, "--resolution '600x600' is not supported"},
      {"print ok.png -o out --brightness 80", 2, "--brightness 80 is outside the accepted range -50..50"},
      {"print ok.png -o out --calibrate 60,50,71,50", 2, "each measured value is a whole number 30..70"},
      {"print ok.png -o out --paper Z9", 2, "--paper 'Z9' is not a known size"},
      {"print missing.png -o out", 1, "missing.png: cannot open"},
      {"print ok.png -o out --resources junk.pack", 1, "junk.pack"},
      {"print ok.png -o out --resources partial.pack", 1, "resource 1002 (color-table) is missing"},
      {"print ok.png", 2, "needs -o OUTDIR"},
  };
  for (const Case &c : cases) {
    const auto result = Kohalf(std::string(c.arguments) + " -q", dir);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out/ok.C.png")) << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.arguments << ": no folder made for nothing";
  }
}

}  // namespace
