// print_job_inks_test.cc: images of ink amounts (a CMYK file printed as its
// inks) and gray images through the print job, in-process: each ink on its
// own plane with every engine, at the image's size and resampled, and gray
// images printing as their RGB copies did.
#include <algorithm>
#include <string>

#include "gtest/gtest.h"
#include "tests/tools/default_resources.h"
#include "tools/kohalf/print_jobs.h"

namespace {

using kohalf_tools::DotPlanes;
using kohalf_tools::Image;
using kohalf_tools::JobRequest;

const kohalf_tools::ResourceSource &Resources() { return kohalf_testing::DefaultResources(); }

DotPlanes Print(const JobRequest &job, const Image &image, int scale = 1) {
  kohalf_tools::PrintSettings settings;
  std::string error;
  EXPECT_TRUE(kohalf_tools::MakeJobSettings(job, &settings, &error)) << error;
  int32_t gamma = 150;
  OptionList options{1, {{1, &gamma}}};
  settings.options = &options;
  kohalf_tools::Placement placement;
  placement.pageWidth = placement.width = image.width * scale;
  placement.pageHeight = placement.height = image.height * scale;
  DotPlanes planes;
  EXPECT_TRUE(kohalf_tools::RunPrintJob(image, placement, settings, Resources().lookup, &planes, &error)) << error;
  return planes;
}

// Dots of `plane` within columns [x0, x1).
int DotsIn(const DotPlanes &planes, int plane, int x0, int x1) {
  int dots = 0;
  for (int y = 0; y < planes.height; ++y) {
    for (int x = x0; x < x1; ++x) dots += planes.Dot(plane, x, y) ? 1 : 0;
  }
  return dots;
}

// Five patches of `size` pixels: full cyan, magenta, yellow, black, no ink.
Image InkPatches(int size) {
  Image image = Image::Make(5 * size, size, 4, 0);
  for (int y = 0; y < size; ++y) {
    for (int k = 0; k < 4; ++k) {
      for (int x = k * size; x < (k + 1) * size; ++x) image.Row(y)[4 * x + k] = 255;
    }
  }
  return image;
}

TEST(PrintJobInks, EachInkOfAnInkImageLandsOnItsOwnPlane) {
  const int size = 16;
  const Image image = InkPatches(size);
  for (const char *engine : {"diffusion", "screen", "matrix"}) {
    for (bool inkInput : {false, true}) {
      for (int scale : {1, 2}) {
        JobRequest job;
        job.engine = engine;
        job.inkInput = inkInput;
        const DotPlanes planes = Print(job, image, scale);
        ASSERT_EQ(planes.count, 4);
        // The patches' insides: resampling blends a few dots at their edges.
        const int patch = size * scale, edge = 3 * scale, area = (patch - 2 * edge) * patch;
        const std::string what = std::string(engine) + (inkInput ? " --ink-input" : "") + " x" + std::to_string(scale);
        for (int p = 0; p < 5; ++p) {
          for (int k = 0; k < 4; ++k) {
            const int dots = DotsIn(planes, k, p * patch + edge, (p + 1) * patch - edge);
            if (p == k) {
              EXPECT_GT(dots, area * 9 / 10) << what << ": ink " << k << " at full";
            } else {
              EXPECT_EQ(dots, 0) << what << ": ink " << k << " in patch " << p;
            }
          }
        }
      }
    }
  }
}

// The two-level kernel reads only colors: the inks go as the RGB they would
// print on their own (255 - ink - black), through the color table.
TEST(PrintJobInks, TwoLevelEnginePrintsTheInksAsTheirColors) {
  const int size = 16;
  const Image inks = InkPatches(size);
  Image rgb = Image::Make(inks.width, inks.height, 3);
  const uint8_t colors[5][3] = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255}};
  for (int y = 0; y < rgb.height; ++y) {
    for (int x = 0; x < rgb.width; ++x) std::copy(colors[x / size], colors[x / size] + 3, rgb.Row(y) + 3 * x);
  }
  JobRequest job;
  job.engine = "two-level";
  const DotPlanes fromInks = Print(job, inks), fromColors = Print(job, rgb);
  EXPECT_EQ(fromInks.planes, fromColors.planes);
  EXPECT_GT(DotsIn(fromInks, 0, 0, size), size * size / 2) << "cyan";
}

TEST(PrintJobInks, SinglePlaneJobPrintsTheLightnessOfTheInks) {
  const int size = 16;
  const Image image = InkPatches(size);
  JobRequest job;
  job.gray = true;
  const DotPlanes planes = Print(job, image);
  ASSERT_EQ(planes.count, 1);
  const int area = size * size;
  EXPECT_GT(DotsIn(planes, 0, 3 * size, 4 * size), area * 9 / 10) << "black";
  EXPECT_EQ(DotsIn(planes, 0, 4 * size, 5 * size), 0) << "no ink";
  const int cyan = DotsIn(planes, 0, 0, size), yellow = DotsIn(planes, 0, 2 * size, 3 * size);
  EXPECT_GT(cyan, yellow) << "cyan is darker than yellow";
  EXPECT_GT(yellow, 0);
}

TEST(PrintJobInks, GrayImagePrintsAsItsRgbCopy) {
  Image gray = Image::Make(40, 12, 1);
  for (int y = 0; y < gray.height; ++y) {
    for (int x = 0; x < gray.width; ++x) gray.Row(y)[x] = static_cast<uint8_t>(x * 6 + y * 3);
  }
  const Image rgb = kohalf_tools::ToRgb(gray);
  for (bool grayJob : {false, true}) {
    for (bool inkInput : {false, true}) {
      for (int scale : {1, 3}) {
        JobRequest job;
        job.gray = grayJob;
        job.inkInput = inkInput && !grayJob;
        const DotPlanes a = Print(job, gray, scale), b = Print(job, rgb, scale);
        EXPECT_EQ(a.planes, b.planes) << (grayJob ? "gray job" : "color job") << (inkInput ? " --ink-input" : "")
                                      << " x" << scale;
      }
    }
  }
}

}  // namespace
