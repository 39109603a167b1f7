// kohalf_devmode_test.cc: `kohalf print --devmode` and `--paper` against
// device modes made and read by kodrv: the planes cover the printable area
// the settings library reports, the copies are said, and device modes that
// cannot be used are refused in one line.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/image.h"
#include "tools/kohalf/png_io.h"

namespace {

namespace fs = std::filesystem;
using kohalf_testing::Kohalf;
using kohalf_testing::ReadText;
using kohalf_testing::RunResult;
using kohalf_testing::TempDir;

RunResult Kodrv(const std::string &arguments, const TempDir &dir) {
  return kohalf_testing::RunTool(KODRV_PROGRAM, arguments, dir);
}

// A small image: the page is what the test looks at, not the picture.
void SaveTinyImage(const std::string &path) {
  kohalf_tools::Image image = kohalf_tools::Image::Make(6, 4, 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < 3 * image.width; ++x) image.Row(y)[x] = static_cast<uint8_t>(40 * x + y);
  }
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(path, image, &error)) << error;
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string &path) {
  const std::string bytes = ReadText(path);
  if (bytes.size() < 24) return {-1, -1};
  auto at = [&](size_t i) {
    return static_cast<int>(static_cast<uint8_t>(bytes[i]) << 24 | static_cast<uint8_t>(bytes[i + 1]) << 16 |
                            static_cast<uint8_t>(bytes[i + 2]) << 8 | static_cast<uint8_t>(bytes[i + 3]));
  };
  return {at(16), at(20)};
}

// Tenths of a millimetre at 360 dots per inch.
int Dots360(int tenths) { return static_cast<int>(std::lround(tenths / 254.0 * 360)); }

// What `kodrv get FILE paper` says: "9 (A4), 2100 x 2970, printable 2039 x
// 2800 at 30, 30 (...)"; the paper's size, then its printable area.
struct KodrvPaper {
  int width = -1, length = -1, printableWidth = -1, printableLength = -1;
};
KodrvPaper GetPaper(const std::string &file, const TempDir &dir) {
  const RunResult got = Kodrv("get " + file + " paper", dir);
  EXPECT_EQ(got.status, 0) << got.err;
  KodrvPaper paper;
  const size_t comma = got.out.find("), ");
  if (comma == std::string::npos ||
      std::sscanf(got.out.c_str() + comma, "), %d x %d, printable %d x %d", &paper.width, &paper.length,
                  &paper.printableWidth, &paper.printableLength) != 4) {
    ADD_FAILURE() << "kodrv get paper said: " << got.out;
  }
  return paper;
}

TEST(KohalfDevMode, PlanesCoverThePrintableAreaTheSettingsReport) {
  TempDir dir;
  SaveTinyImage(dir / "tiny.png");
  const struct {
    const char *what;
    const char *defaults;  // options of kodrv defaults
    std::vector<std::string> sets;
    bool landscape;
    const char *copies;  // in the summary; nullptr: no copies said
  } cases[] = {
      {"the defaults", "", {}, false, nullptr},
      {"A4 landscape, 3 copies", "", {"orientation 2", "copies 3"}, true, ", 3 copies"},
      {"postcard landscape", "", {"paper postcard", "orientation 2"}, true, nullptr},
      {"a user size, 2 copies", "", {"paper user 1000 1500", "copies 2"}, false, ", 2 copies"},
      {"B5 in the old header form", "--old-form", {"paper B5"}, false, nullptr},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "mode" + std::to_string(n) + ".dm", out = "out" + std::to_string(n++);
    ASSERT_EQ(Kodrv("defaults " + file + " " + c.defaults, dir).status, 0);
    for (const std::string &set : c.sets) {
      const RunResult changed = Kodrv("set " + file + " " + set, dir);
      ASSERT_EQ(changed.status, 0) << set << ": " << changed.err;
    }
    const KodrvPaper paper = GetPaper(file, dir);
    EXPECT_EQ(paper.width > paper.length, c.landscape) << "kodrv's paper is turned for landscape";

    // The page, not the dots, is under test: the matrix engine prints it
    // fastest.
    const RunResult printed =
        Kohalf("print tiny.png --devmode " + file + " --resolution 360x360 --engine matrix -o " + out, dir);
    ASSERT_EQ(printed.status, 0) << printed.err;
    for (const char *ink : {"C", "M", "Y", "K"}) {
      EXPECT_EQ(PngSize(dir / (out + "/tiny." + ink + ".png")),
                std::make_pair(Dots360(paper.printableWidth), Dots360(paper.printableLength)))
          << ink;
    }
    if (c.copies != nullptr) {
      EXPECT_NE(printed.err.find("printed into " + out + c.copies + " (proof:"), std::string::npos) << printed.err;
    } else {
      EXPECT_EQ(printed.err.find("copies"), std::string::npos) << printed.err;
    }
  }
}

// Only the page is under test: the matrix engine prints it fastest, and no
// proof is needed.
constexpr const char *kPageOnly = " --resolution 360x360 --engine matrix --no-proof";

TEST(KohalfDevMode, PaperNamesAreKodrvsAndTheToolsOwnSizes) {
  TempDir dir;
  SaveTinyImage(dir / "tiny.png");
  // kodrv's names, at the size the settings library gives them.
  const char *const kodrvNames[] = {"postcard", "double-postcard", "114x164mm", "letter", "A6"};
  for (const char *name : kodrvNames) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Kodrv("defaults p.dm --force", dir).status, 0);
    ASSERT_EQ(Kodrv(std::string("set p.dm paper ") + name, dir).status, 0);
    const KodrvPaper paper = GetPaper("p.dm", dir);
    const RunResult printed =
        Kohalf(std::string("print tiny.png --paper ") + name + " --margin 0" + kPageOnly + " -o out --force", dir);
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(PngSize(dir / "out/tiny.K.png"), std::make_pair(Dots360(paper.width), Dots360(paper.length)));
  }
  // The sizes the library has no code for, in any case, and sizes in millimetres.
  const struct {
    const char *paper;
    int widthTenths, lengthTenths;
  } ownSizes[] = {{"A3", 2970, 4200}, {"a5", 1480, 2100}, {"4X6", 1016, 1524}, {"90x120", 900, 1200}};
  for (const auto &c : ownSizes) {
    SCOPED_TRACE(c.paper);
    const RunResult printed =
        Kohalf(std::string("print tiny.png --paper ") + c.paper + " --margin 0" + kPageOnly + " -o out --force", dir);
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(PngSize(dir / "out/tiny.K.png"), std::make_pair(Dots360(c.widthTenths), Dots360(c.lengthTenths)));
  }
}

TEST(KohalfDevMode, UnusableDeviceModesAndClashingOptionsAreRefusedInOneLine) {
  TempDir dir;
  SaveTinyImage(dir / "tiny.png");
  ASSERT_EQ(Kodrv("defaults good.dm", dir).status, 0);
  std::ofstream(dir / "foreign.dm", std::ios::binary) << std::string(663, 'x');
  std::ofstream(dir / "short.dm", std::ios::binary) << ReadText(dir / "good.dm").substr(0, 662);
  const struct {
    const char *options;
    int status;
    const char *message;
  } cases[] = {
      {"--devmode foreign.dm", 1, "foreign.dm: not a device mode of the KORVO RQ-517V (dmDeviceName is \"xxx"},
      {"--devmode short.dm", 1, "short.dm: "},
      {"--devmode missing.dm", 1, "missing.dm: cannot be opened"},
      {"--devmode good.dm --paper A4", 2, "--paper and --devmode both set the page; give one"},
      {"--devmode good.dm --margin 5", 2, "--margin and --devmode both set the page; give one"},
      {"--devmode good.dm --raw", 2, "--raw prints one image pixel per dot with no page around it; --devmode does"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    const RunResult result = Kohalf(std::string("print tiny.png -o out ") + c.options, dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err.rfind(std::string("kohalf: ") + c.message, 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

}  // namespace
