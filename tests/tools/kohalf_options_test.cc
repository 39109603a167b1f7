// kohalf_options_test.cc: kohalf's command lines as people type them: the
// option forms every command accepts, the layouts and option mixes that
// are refused (with their messages), write errors with their reason, the
// proofs of print (one per page and a contact sheet of bounded width) and
// the chart command.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/png_io.h"

namespace {

using kohalf_testing::Kohalf;
using kohalf_testing::ReadText;
using kohalf_testing::TempDir;
using kohalf_tools::Image;

Image Load(const std::string &path) {
  Image image;
  std::string error;
  EXPECT_TRUE(kohalf_tools::ReadPng(path, &image, &error)) << error;
  return image;
}

// A small RGB image with a gray ramp across, `tint` telling pages apart.
void SaveRamp(const std::string &path, int width, int height, int tint) {
  Image image = Image::Make(width, height, 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t *p = image.Row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(255 * x / width);
      p[1] = static_cast<uint8_t>(tint * 17);
      p[2] = static_cast<uint8_t>(255 - 255 * y / height);
    }
  }
  std::string error;
  ASSERT_TRUE(kohalf_tools::WritePng(path, image, &error)) << error;
}

TEST(KohalfOptions, RefusedCommandLinesSayWhyAndWriteNothing) {
  TempDir dir;
  SaveRamp(dir / "ok.png", 12, 8, 0);
  struct Case {
    const char *arguments;
    const char *message;
  };
  const Case cases[] = {
      // Layouts that leave nothing to print.
      {"print -o out --paper A6 --margin 60", "--margin 60 leaves no printable area on A6 (105.1 x 148.5 mm)"},
      {"print -o out --paper 100x40 --margin 20", "--margin 20 leaves no printable area on 100x40 mm (100 x 40 mm)"},
      {"print -o out --paper A6 --margin 52 --scale 1",
       "--scale 1 leaves nothing of the test chart (768x512 pixels) on A6: "},
      // --variant: only the color screen kernels read it.
      {"print ok.png -o out --variant 0",
       "--variant is read only by the screen engine in color (not by --engine diffusion)"},
      {"print ok.png -o out --variant 2 --engine matrix",
       "--variant is read only by the screen engine in color (not by --engine matrix)"},
      {"print ok.png -o out --variant 2 --engine two-level",
       "--variant is read only by the screen engine in color (not by --engine two-level)"},
      {"print ok.png -o out --variant 2 --engine screen --gray",
       "--variant is read only by the screen engine in color (not by --gray)"},
      {"print ok.png -o out --variant 4 --engine screen", "--variant 4 is outside the accepted range 0..3"},
      {"print ok.png -o out --variant=-1 --engine=screen", "--variant -1 is outside the accepted range 0..3"},
      {"print ok.png -o out --variant 1 --engine spray", "--engine 'spray' is not known"},
      // Options that --raw leaves without effect.
      {"print ok.png -o out --raw --scale 50",
       "--raw prints one image pixel per dot with no page around it; --scale does nothing with it"},
      {"print ok.png -o out --raw --paper A6 --margin 3 --scale 9",
       "--raw prints one image pixel per dot with no page around it; --paper, --margin and --scale do nothing with it"},
      // Outputs named for another format.
      {"preview -o out.jpg", "out.jpg: preview writes PNG; name the output .png"},
      {"preview ok.png -o out/pic.TIFF", "out/pic.TIFF: preview writes PNG; name the output .png"},
      {"chart -o chart.webp", "chart.webp: chart writes PNG; name the output .png"},
      // Bundled short options: the value reaches its option, a stranger is named.
      {"print ok.png -qj0 -o out", "--jobs 0 is outside the accepted range 1..64"},
      {"print ok.png -qx -o out", "unknown option '-x' in '-qx'"},
      {"print ok.png -o out -qj", "option --jobs needs a value N"},
      {"chart -o c.png extra.png", "chart takes no IMAGE"},
  };
  for (const Case &c : cases) {
    const auto result = Kohalf(c.arguments, dir);
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_NE(result.err.find(std::string("kohalf: ") + c.message), std::string::npos)
        << c.arguments << ": " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(dir / "chart.webp")) << c.arguments;
  }
}

TEST(KohalfOptions, EveryOptionFormReachesItsOption) {
  TempDir dir;
  SaveRamp(dir / "a.png", 12, 8, 1);
  SaveRamp(dir / "b.png", 12, 8, 2);
  struct Case {
    const char *arguments;
    const char *written;
  };
  const Case cases[] = {
      {"print a.png b.png --raw -qj2 -o out", "out/a.C.png"},
      {"print a.png b.png --raw -j2 -q -o out", "out/a.C.png"},
      {"print a.png b.png --raw --jobs=2 --quiet --output=out", "out/b.K.png"},
      {"print a.png --raw -qoout", "out/a.K.png"},
      {"print a.png --raw -qo out --engine=screen --variant=0", "out/a.Y.png"},
      // The edges of the layout and of --variant still print (the latter on a
      // small page: a whole A4 page at 720 dpi takes long in a debug build).
      {"print a.png -q -o out --paper A6 --margin 52", "out/a.M.png"},
      {"print a.png -q -o out --paper 40x30 --engine screen --variant 3", "out/a.M.png"},
      {"preview a.png --output=out/p.png --brightness=-10", "out/p.png"},
      {"preview a.png -oout/p.PNG", "out/p.PNG"},
      {"preview a.png -o out/p", "out/p"},
      {"chart --output=out/c.png", "out/c.png"},
  };
  for (const Case &c : cases) {
    std::filesystem::create_directory(dir / "out");
    const auto result = Kohalf(c.arguments, dir);
    EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.err;
    EXPECT_EQ(result.err, "") << c.arguments;
    EXPECT_TRUE(std::filesystem::exists(dir / c.written)) << c.arguments;
    std::filesystem::remove_all(dir / "out");
  }
}

// Each page's proof, and proof.png: the page itself for one, else the
// pages four to a row, each at the top left of a cell as wide as the
// widest page, rows as high as their highest page, 16 pixels apart.
TEST(KohalfOptions, ProofsOnePerPageAndAContactSheetFourToARow) {
  TempDir dir;
  for (int pages : {1, 2, 13}) {
    std::string arguments = "print --raw -qj4 -o out";
    std::vector<std::string> names;
    for (int i = 0; i < pages; ++i) {
      names.push_back("p" + std::to_string(i));
      SaveRamp(dir / (names.back() + ".png"), 10 + 3 * (i % 5), 6 + i, i);
      arguments += " " + names.back() + ".png";
    }
    const auto result = Kohalf(arguments, dir);
    ASSERT_EQ(result.status, 0) << pages << " pages: " << result.err;
    std::vector<Image> proofs;
    for (const std::string &name : names) proofs.push_back(Load(dir / ("out/" + name + ".proof.png")));
    const Image sheet = Load(dir / "out/proof.png");
    if (pages == 1) {
      EXPECT_EQ(sheet.pixels, proofs[0].pixels);
      EXPECT_EQ(sheet.width, proofs[0].width);
      std::filesystem::remove_all(dir / "out");
      continue;
    }
    int cell = 0;
    for (const Image &p : proofs) cell = std::max(cell, p.width);
    const int columns = std::min(pages, 4);
    EXPECT_EQ(sheet.width, columns * cell + (columns - 1) * 16) << pages << " pages";
    int top = 0, expectedHeight = 0;
    for (int row = 0; row * 4 < pages; ++row) {
      int rowHeight = 0;
      for (int i = row * 4; i < std::min(pages, row * 4 + 4); ++i) {
        rowHeight = std::max(rowHeight, proofs[i].height);
        const Image &p = proofs[i];
        const int x0 = (i % 4) * (cell + 16);
        for (int y = 0; y < p.height; ++y) {
          ASSERT_EQ(0, std::memcmp(sheet.Row(top + y) + 3 * x0, p.Row(y), 3 * static_cast<size_t>(p.width)))
              << pages << " pages: page " << i << " row " << y;
        }
      }
      expectedHeight = top + rowHeight;
      top += rowHeight + 16;
    }
    EXPECT_EQ(sheet.height, expectedHeight) << pages << " pages";
    std::filesystem::remove_all(dir / "out");
  }
}

TEST(KohalfOptions, ChartWritesTheImagePrintUsesWithoutOne) {
  TempDir dir;
  ASSERT_EQ(Kohalf("chart -o chart.png", dir).status, 0);
  const Image chart = Load(dir / "chart.png");
  EXPECT_EQ(chart.width, 768);
  EXPECT_EQ(chart.height, 512);
  EXPECT_EQ(chart.channels, 3);
  // Printed from the file or from memory, the chart makes the same dots.
  ASSERT_EQ(Kohalf("print --raw -q -o a --resolution 360x360", dir).status, 0);
  ASSERT_EQ(Kohalf("print chart.png --raw -q -o b --resolution 360x360", dir).status, 0);
  for (const char *ink : {"C", "M", "Y", "K"}) {
    EXPECT_EQ(ReadText(dir / (std::string("a/chart.") + ink + ".png")),
              ReadText(dir / (std::string("b/chart.") + ink + ".png")))
        << ink;
  }
}

// A write that fails (here: past the file size limit, the signal ignored)
// names the file and the system's reason, not libpng's bare "Write Error".
TEST(KohalfOptions, WriteErrorsCarryTheirReason) {
  TempDir dir;
  const auto run = [&](const std::string &arguments) {
    return kohalf_testing::RunTool("/bin/sh", "-c \"trap '' XFSZ; ulimit -f 8; exec '" KOHALF_PROGRAM "' " +
                                                  arguments + "\"",
                                   dir);
  };
  const auto chart = run("chart -o c.png");
  EXPECT_EQ(chart.status, 1);
  EXPECT_EQ(chart.err, "kohalf: c.png: cannot write: File too large\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "c.png"));
  const auto print = run("print -q --paper A6 -o out");
  EXPECT_EQ(print.status, 1);
  EXPECT_NE(print.err.find(".png: cannot write: File too large"), std::string::npos) << print.err;
  EXPECT_NE(print.err.find("out/chart."), std::string::npos) << print.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
