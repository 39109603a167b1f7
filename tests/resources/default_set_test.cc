// default_set_test.cc: the default resource set: it passes every check,
// covers every job of the print tool with exactly one row, and its
// matrices and color tables have the properties the engines rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <set>
#include <numeric>

#include "tests/resources/builtin_pack.h"
#include "tools/resgen/default_pack.h"
#include "tools/resgen/jobs.h"
#include "tools/resgen/resource_checks.h"
#include "tools/resgen/resource_set.h"

namespace kohalf_resources {
namespace {

TEST(DefaultSet, PassesEveryCheck) {
  std::vector<std::string> problems;
  EXPECT_TRUE(CheckPack(Builtin(), &problems));
  for (const std::string &p : problems) ADD_FAILURE() << p;
}

// The jobs of the print tool: every engine (methods 0 to 3), resolution,
// table mode and code, each matching exactly one row by the color
// object's own rules, and the row it matches is the one it came from.
TEST(DefaultSet, EveryJobMatchesExactlyItsOwnRow) {
  SelectionTable table;
  std::string error;
  ASSERT_TRUE(ParseSelectionTable(Builtin().Find(0)->bytes, &table, &error)) << error;
  const std::vector<JobKeys> jobs = JobsOfSelection(table);
  EXPECT_EQ(jobs.size(), 4u * 5u * 2u * 2u - 10u);  // method 0 has one mode only
  std::set<std::string> names;
  for (const JobKeys &job : jobs) {
    EXPECT_TRUE(names.insert(job.name).second) << job.name;
    const int32_t method = job.method == 0 ? 3 : job.method;
    int matches = 0;
    const SelectionRow *last = nullptr;
    for (const SelectionRow &row : table.rows) {
      if (row.methodIndex == method && row.modeIndex == TableModeOf(job) && row.code == job.selectCode &&
          row.number == job.selectNumber && row.resolutionX == job.resolutionX &&
          row.resolutionY == job.resolutionY) {
        ++matches;
        last = &row;
      }
    }
    ASSERT_EQ(matches, 1) << job.name;
    EXPECT_EQ(last->id, job.colorTableId) << job.name;
    EXPECT_EQ(job.colorInput, job.selectCode == 1 ? 1 : 0) << job.name;
  }
  const int resolutions[5][2] = {{360, 360}, {720, 720}, {1440, 720}, {720, 360}, {360, 720}};
  for (int method : {0, 1, 2, 3}) {
    for (const auto &r : resolutions) {
      int found = 0;
      for (const JobKeys &job : jobs) found += job.method == method && job.resolutionX == r[0] && job.resolutionY == r[1];
      EXPECT_EQ(found, method == 0 ? 2 : 4) << method << " " << r[0] << "x" << r[1];
    }
  }
}

// Mean power of the dot pattern "value below cut" at the low spatial
// frequencies (0 < |f| <= size / 8), relative to that of white noise with
// the same dot count. Blue noise keeps it far below 1.
double LowFrequencyPower(const std::vector<int32_t> &value, int w, int h, int32_t cut) {
  const size_t cells = value.size();
  size_t dots = 0;
  for (int32_t v : value) dots += v < cut;
  const double mean = static_cast<double>(dots) / cells;
  const int reach = std::min(w, h) / 8;
  // Along the rows first (u = 0..reach), then down the columns for each v:
  // the same sums as the plain double loop, in w*h*reach steps.
  std::vector<std::complex<double>> rows(static_cast<size_t>(h) * (reach + 1));
  for (int y = 0; y < h; ++y) {
    for (int u = 0; u <= reach; ++u) {
      std::complex<double> acc = 0;
      for (int x = 0; x < w; ++x) {
        const double dot = (value[y * w + x] < cut ? 1.0 : 0.0) - mean;
        acc += dot * std::polar(1.0, -2 * M_PI * static_cast<double>(u) * x / w);
      }
      rows[static_cast<size_t>(y) * (reach + 1) + u] = acc;
    }
  }
  double sum = 0;
  int count = 0;
  for (int v = -reach; v <= reach; ++v) {
    for (int u = 0; u <= reach; ++u) {
      if ((u == 0 && v <= 0) || u * u + v * v > reach * reach) continue;
      std::complex<double> acc = 0;
      for (int y = 0; y < h; ++y) {
        acc += rows[static_cast<size_t>(y) * (reach + 1) + u] * std::polar(1.0, -2 * M_PI * static_cast<double>(v) * y / h);
      }
      sum += std::norm(acc);
      ++count;
    }
  }
  return sum / count / (cells * mean * (1 - mean));
}

TEST(DefaultSet, MatricesAreBlueNoise) {
  for (const Resource &r : Builtin().resources()) {
    if (r.kind != ResourceKind::kHybridMatrix && r.kind != ResourceKind::kMatrix) continue;
    MatrixInfo m;
    std::string error;
    const bool hybrid = r.kind == ResourceKind::kHybridMatrix;
    ASSERT_TRUE(hybrid ? ParseHybridMatrix(r.bytes, &m, &error) : ParseMatrix(r.bytes, &m, &error));
    if (m.width < 32 || m.height < 32) continue;  // too small for the measure
    // Hybrid values are ranks 0..cells-1; the matrix engine's are 1..255.
    const double scale = hybrid ? static_cast<double>(m.values.size()) : 255.0;
    for (double fraction : {0.125, 0.5}) {
      const int32_t cut = static_cast<int32_t>(fraction * scale) + (hybrid ? 0 : 1);
      EXPECT_LT(LowFrequencyPower(m.values, m.width, m.height, cut), 0.15)
          << "resource " << r.id << " at " << fraction;
    }
  }
}

TEST(DefaultSet, LowFrequencyMeasureSeesWhiteNoise) {
  std::vector<int32_t> ranks(64 * 64);
  std::iota(ranks.begin(), ranks.end(), 0);
  uint32_t state = 12345;
  for (size_t i = ranks.size() - 1; i > 0; --i) {
    state = state * 1664525u + 1013904223u;
    std::swap(ranks[i], ranks[(state >> 8) % (i + 1)]);
  }
  EXPECT_GT(LowFrequencyPower(ranks, 64, 64, 2048), 0.5);
}

// White prints nothing, black prints black ink, darker grays never take
// less of any ink, and no entry exceeds the ink limit.
TEST(DefaultSet, ColorTablesAreSaneOnTheGrayAxis) {
  for (const Resource &r : Builtin().resources()) {
    if (r.kind != ResourceKind::kColorTable) continue;
    ColorTableInfo t;
    std::string error;
    ASSERT_TRUE(ParseColorTable(r.bytes, &t, &error)) << error;
    const int n = t.gridCount, c = t.channelCount;
    auto entry = [&](int i1, int i2, int i3) {
      return &r.bytes[t.gridOffset + ((static_cast<size_t>(i1) * n + i2) * n + i3) * c];
    };
    const uint8_t *white = entry(n - 1, n - 1, n - 1), *black = entry(0, 0, 0);
    EXPECT_EQ(white[0] + white[1] + white[2] + white[3], 0) << r.id;
    EXPECT_EQ(black[3], 255) << r.id;
    EXPECT_EQ(r.bytes[t.grayBlackOffset + n - 1], 0) << r.id;
    for (int j = 1; j < n; ++j) {
      const uint8_t *darker = entry(j - 1, j - 1, j - 1), *lighter = entry(j, j, j);
      // Black rises as the gray darkens; the colors may fall where black
      // takes their place (the printed ramp's lightness is checked through
      // the printer model by the color tests).
      EXPECT_GE(darker[3], lighter[3]) << r.id << " gray " << j;
      EXPECT_GE(r.bytes[t.grayBlackOffset + j - 1], r.bytes[t.grayBlackOffset + j]) << r.id;
    }
    for (size_t at = t.gridOffset; at < t.grayBlackOffset; at += c) {
      // The tables' total ink limit: three full inks.
      EXPECT_LE(r.bytes[at] + r.bytes[at + 1] + r.bytes[at + 2] + r.bytes[at + 3], 3 * 255 + 4)
          << r.id << " entry " << (at - t.gridOffset) / c;
    }
  }
}

}  // namespace
}  // namespace kohalf_resources
