// print_stream_test.cc: a page's bands as they leave the band calls,
// in-process: the planes of every job of the default selection table
// against their fingerprint from the whole-page print path, and the bands
// each consumer sees when every consumer keeps up and when one fails.
#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/tools/default_resources.h"
#include "tools/kohalf/print_jobs.h"

namespace {

using kohalf_tools::DotPlanes;
using kohalf_tools::Image;
using kohalf_tools::PlaneBand;

const kohalf_tools::ResourceSource &Resources() { return kohalf_testing::DefaultResources(); }

// A picture with smooth ramps, a hard edge and fine texture, 141 rows:
// three bands of rows, the last one short.
Image TestPicture(int channels) {
  Image image = Image::Make(157, 141, channels);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      uint8_t *p = image.Row(y) + static_cast<size_t>(channels) * x;
      for (int c = 0; c < channels; ++c) {
        const int ramp = c == 0 ? x * 255 / image.width : c == 1 ? y * 255 / image.height : (x + y) * 2;
        p[c] = static_cast<uint8_t>((x > 100 && y < 40 ? 30 : ramp) + ((x * 7 + y * 13 + c * 5) & 15));
      }
    }
  }
  return image;
}

uint64_t Fnv(uint64_t hash, const uint8_t *data, size_t size) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211u;
  return hash;
}

// One fingerprint of the planes of every job, for an RGB and a gray picture,
// as the whole-page path printed them (each page's planes whole in memory,
// one row after another): the bands must give the same bits.
TEST(PrintStream, EveryJobPrintsTheBitsOfTheWholePagePath) {
  uint64_t hash = 14695981039346656037u;
  for (int channels : {3, 1}) {
    const Image picture = TestPicture(channels);
    for (const kohalf_tools::JobRequest &job : kohalf_tools::AllJobs()) {
      DotPlanes planes;
      std::string error;
      ASSERT_TRUE(kohalf_tools::PrintAsItStands(job, Resources(), picture, &planes, &error)) << error;
      ASSERT_EQ(planes.count, job.gray ? 1 : 4);
      for (const std::vector<uint8_t> &plane : planes.planes) hash = Fnv(hash, plane.data(), plane.size());
    }
  }
  EXPECT_EQ(hash, 11271316464208701366u);
}

// A picture resampled onto a page, off its corner and into its margins:
// the source rows of the page's columns are made by one or several
// threads, and the bits stay those of the whole-page path.
TEST(PrintStream, ResampledPagesPrintTheBitsOfTheWholePagePath) {
  uint64_t hash = 14695981039346656037u;
  int32_t gamma = 150;
  OptionList options{1, {{1, &gamma}}};
  for (int channels : {3, 1, 4}) {
    const Image picture = TestPicture(channels);
    for (const char *engine : {"diffusion", "screen", "two-level", "matrix"}) {
      for (bool gray : {false, true}) {
        kohalf_tools::JobRequest job;
        job.engine = engine;
        job.gray = gray;
        kohalf_tools::PrintSettings settings;
        std::string error;
        ASSERT_TRUE(kohalf_tools::MakeJobSettings(job, &settings, &error)) << error;
        settings.options = &options;
        const kohalf_tools::Placement placement{1611, 400, 13, -9, 1580, 421};
        DotPlanes planes;
        ASSERT_TRUE(kohalf_tools::RunPrintJob(picture, placement, settings, Resources().lookup, &planes, &error))
            << error;
        for (const std::vector<uint8_t> &plane : planes.planes) hash = Fnv(hash, plane.data(), plane.size());
      }
    }
  }
  EXPECT_EQ(hash, 12294005120102143207u);
}

kohalf_tools::PrintSettings DiffusionSettings(int32_t *gamma, OptionList *options) {
  kohalf_tools::PrintSettings settings;
  std::string error;
  EXPECT_TRUE(kohalf_tools::MakeJobSettings(kohalf_tools::JobRequest{}, &settings, &error)) << error;
  *options = OptionList{1, {{1, gamma}}};
  settings.options = options;
  return settings;
}

// Every consumer sees every band once, in order, rows contiguous from the
// top, and the bands put together are the page RunPrintJob keeps whole.
TEST(PrintStream, EveryConsumerSeesEveryBandInOrder) {
  int32_t gamma = 150;
  OptionList options{};
  const kohalf_tools::PrintSettings settings = DiffusionSettings(&gamma, &options);
  const Image picture = TestPicture(3);
  const kohalf_tools::Placement placement{picture.width, picture.height, 0, 0, picture.width, picture.height};
  DotPlanes whole;
  std::string error;
  ASSERT_TRUE(kohalf_tools::RunPrintJob(picture, placement, settings, Resources().lookup, &whole, &error)) << error;
  constexpr int kConsumers = 3;
  std::vector<DotPlanes> kept(kConsumers, DotPlanes::Make(picture.width, picture.height, 4));
  std::vector<int> nextRow(kConsumers, 0);
  std::vector<kohalf_tools::BandConsumer> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.push_back([&, c](const PlaneBand &band, std::string *) {
      EXPECT_EQ(band.y, nextRow[c]) << "consumer " << c;
      nextRow[c] = band.y + band.rows;
      for (int k = 0; k < band.count; ++k) {
        for (int r = 0; r < band.rows; ++r) {
          std::copy_n(band.planes[k] + static_cast<size_t>(r) * band.rowBytes, band.rowBytes,
                      kept[c].Row(k, band.y + r));
        }
      }
      return true;
    });
  }
  int progressed = 0;
  ASSERT_TRUE(kohalf_tools::PrintPage(picture, placement, settings, Resources().lookup, consumers, &error,
                                      [&](int rows) { progressed += rows; }))
      << error;
  EXPECT_EQ(progressed, picture.height);
  for (int c = 0; c < kConsumers; ++c) {
    EXPECT_EQ(nextRow[c], picture.height) << "consumer " << c;
    EXPECT_EQ(kept[c].planes, whole.planes) << "consumer " << c;
  }
}

// A consumer that fails stops the page with its message, whichever band it
// fails on and however far ahead the others are; the call returns (a
// stopped consumer must not leave the halftoning or the source rows
// waiting for it).
TEST(PrintStream, AFailingConsumerStopsThePageWithItsMessage) {
  int32_t gamma = 150;
  OptionList options{};
  const kohalf_tools::PrintSettings settings = DiffusionSettings(&gamma, &options);
  const Image picture = TestPicture(1);
  const kohalf_tools::Placement placement{picture.width, picture.height, 0, 0, picture.width, picture.height};
  struct Case {
    int consumer;  // which one fails
    int band;      // on which band (0, 1 or the last, 2)
  };
  for (const Case c : {Case{0, 0}, Case{2, 1}, Case{1, 2}, Case{2, 2}}) {
    std::vector<kohalf_tools::BandConsumer> consumers;
    for (int i = 0; i < 3; ++i) {
      consumers.push_back([c, i](const PlaneBand &band, std::string *error) {
        if (i != c.consumer || band.y / 64 != c.band) return true;
        *error = "disk full";
        return false;
      });
    }
    std::string error;
    EXPECT_FALSE(kohalf_tools::PrintPage(picture, placement, settings, Resources().lookup, consumers, &error))
        << c.consumer << "/" << c.band;
    EXPECT_EQ(error, "disk full") << c.consumer << "/" << c.band;
  }
}

}  // namespace
