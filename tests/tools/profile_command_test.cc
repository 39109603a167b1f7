// profile_command_test.cc: `kohalf profile` end to end: the target's planes
// hold each patch where its list says, measuring through the printer model
// and building from the measurements gives back the built-in tables, the
// rules reach the tables, and bad input is refused leaving nothing behind.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "gtest/gtest.h"
#include "tests/tools/tool_runner.h"
#include "tools/kohalf/png_io.h"
#include "tools/profile/cgats.h"
#include "tools/resgen/default_pack.h"

namespace {

namespace fs = std::filesystem;
using kohalf_resources::Pack;
using kohalf_testing::RunResult;
using kohalf_testing::TempDir;

using kohalf_testing::Kohalf;
// EXPECT_ and not ASSERT_, since the ASSERT_ macros return void and cannot stand in a function
// with a result. A failed load is recorded and the caller goes on with whatever the pack holds.
Pack LoadPack(const std::string &path) {
  Pack pack;
  std::string error;
  EXPECT_TRUE(kohalf_resources::LoadPack(path, &pack, &error)) << error;
  return pack;
}

// Like LoadPack, records a failure and still returns, so callers assert the number of sets before
// indexing into them.
kohalf_profile::CgatsTable ReadTable(const std::string &path) {
  kohalf_profile::CgatsTable table;
  std::string error;
  EXPECT_TRUE(kohalf_profile::ReadCgatsFile(path, &table, &error)) << error;
  return table;
}

// The entries of a color table (after its header and axes).
std::vector<uint8_t> Entries(const Pack &pack, int id) {
  // An id the pack lacks gives an empty vector rather than a crash.
  const kohalf_resources::Resource *r = pack.Find(id);
  if (r == nullptr) return {};
  // Byte 72 holds the nodes per axis, n. The entries follow 76 bytes and three axes of n bytes,
  // with four ink bytes for each of the n * n * n nodes. With n = 17 they start at byte 127 and
  // run for 19652 bytes.
  const size_t n = r->bytes[72];
  return std::vector<uint8_t>(r->bytes.begin() + 76 + 3 * n, r->bytes.begin() + 76 + 3 * n + n * n * n * 4);
}

// Compares two packs: the resources in `tables` within ±1 per byte
// (*differing and *largest say how close), every other one identical.
void ExpectSamePack(const Pack &made, const Pack &expected, const std::set<int> &tables, int *differing,
                    int *largest) {
  *differing = *largest = 0;
  // An ASSERT_ here leaves this function but not the calling test. Both counts are zeroed first so
  // that the caller can still read and print them.
  ASSERT_EQ(made.resources().size(), expected.resources().size());
  for (const auto &r : expected.resources()) {
    const kohalf_resources::Resource *m = made.Find(r.id);
    ASSERT_NE(m, nullptr) << r.id;
    ASSERT_EQ(m->bytes.size(), r.bytes.size()) << r.id;
    // A resource outside `tables` gets no tolerance: a build may touch its own job's tables and
    // nothing else.
    if (tables.count(r.id) == 0) {
      EXPECT_TRUE(m->bytes == r.bytes) << "resource " << r.id << " changed";
      continue;
    }
    for (size_t i = 0; i < r.bytes.size(); ++i) {
      // The bytes widen to int before the subtraction, so 3 - 5 is -2 and counts as a difference
      // of 2 instead of wrapping round.
      const int d = std::abs(m->bytes[i] - r.bytes[i]);
      *differing += d != 0;
      *largest = std::max(*largest, d);
    }
  }
}

// The default set's way through `profile`: the target measured, the
// tables built from it, then the closed loop, each pass the table's nodes
// printed through the pack of the pass before, measured and built on, and
// last (the hybrid engine) the black-only gray ramp.
TEST(KohalfProfile, MeasureThenBuildGivesBackTheBuiltInTables) {
  // The commands name their files relative to this directory, and the test opens the same names
  // through `dir /`.
  TempDir dir;
  const Pack builtin = LoadPack("");
  // The ids are the two tables each job writes. They are named in the build's message and are the
  // ones allowed the ±1 when the packs are compared.
  const struct {
    const char *engine, *resolution;
    int normal, enhanced;
  } jobs[] = {{"diffusion", "720x720", 1001, 1011}, {"matrix", "360x360", 1102, 1112}};
  for (const auto &job : jobs) {
    // The same flags go to every command of a job, so that measuring and building agree on the
    // engine and resolution.
    const std::string flags = std::string(" --engine ") + job.engine + " --resolution " + job.resolution;
    const RunResult measured = Kohalf("profile measure -o m.ti3" + flags, dir);
    ASSERT_EQ(measured.status, 0) << flags << ": " << measured.err;
    const RunResult built = Kohalf("profile build m.ti3 -o p0.pack" + flags, dir);
    ASSERT_EQ(built.status, 0) << flags << ": " << built.err;
    // For the diffusion job this looks for " 1001 (normal) and 1011" in the build's messages, so
    // the build must say which tables it wrote.
    const std::string named = " " + std::to_string(job.normal) + " (normal) and " + std::to_string(job.enhanced);
    EXPECT_NE(built.err.find(named), std::string::npos) << built.err;
    kohalf_profile::Job profileJob;
    // This job serves to ask how many passes the engine takes and whether it has a gray curve. The
    // commands themselves take their resolution from `flags`.
    ASSERT_TRUE(kohalf_profile::MakeJob(job.engine, 720, 720, &profileJob));
    const int passes = kohalf_profile::ClosedLoopPasses(profileJob);
    std::string last = "p0.pack";
    for (int pass = 0; pass < passes; ++pass) {
      // Pass 0 prints through p0.pack, writes n0.ti3 and builds p1.pack. After two passes, for
      // example, `last` would be p2.pack.
      const std::string nodes = "n" + std::to_string(pass) + ".ti3", next = "p" + std::to_string(pass + 1) + ".pack";
      const RunResult printed = Kohalf("profile measure --nodes -o " + nodes + " --resources " + last + flags, dir);
      ASSERT_EQ(printed.status, 0) << flags << ": " << printed.err;
      // The refinement needs three things that belong together: the target's measurements, the
      // nodes as just measured, and the very pack those nodes were printed through.
      const RunResult refined =
          Kohalf("profile build m.ti3 -q --nodes " + nodes + " --resources " + last + " -o " + next + flags, dir);
      ASSERT_EQ(refined.status, 0) << flags << ": " << refined.err;
      // Moves on only after the build succeeded, so the next pass prints through the newest pack.
      last = next;
    }
    // Comes after the loop because the ramp is printed through the final color tables. Measured
    // earlier, it would belong to a pack that the later passes replace.
    if (kohalf_profile::HasGrayCurve(profileJob)) {
      const RunResult printed = Kohalf("profile measure --gray -o g.ti3 --resources " + last + flags, dir);
      ASSERT_EQ(printed.status, 0) << flags << ": " << printed.err;
      const RunResult curved = Kohalf("profile build m.ti3 -q --gray g.ti3 --resources " + last + " -o g.pack" + flags, dir);
      ASSERT_EQ(curved.status, 0) << flags << ": " << curved.err;
      last = "g.pack";
    }
    int differing = 0, largest = 0;
    // Compares the whole pack, not just the two tables, so a build that disturbs some other
    // resource fails here too.
    ExpectSamePack(LoadPack(dir / last), builtin, {job.normal, job.enhanced}, &differing, &largest);
    EXPECT_LE(largest, 1) << flags;
    // Differences of one do not fail the test, so their number is printed to make a slow drift
    // visible in the log.
    std::printf("%s %s, %d closed-loop pass%s: %d bytes of tables %d and %d differ from the built-in ones, by at "
                "most %d\n", job.engine, job.resolution, passes, passes == 1 ? "" : "es", differing, job.normal,
                job.enhanced, largest);
  }
}

TEST(KohalfProfile, BuildTakesAnyOrderTheRulesAndABasePack) {
  TempDir dir;
  const Pack builtin = LoadPack("");
  // One measurement feeds the builds below, so the packs differ through their rules, base pack or
  // resolution and not through their input.
  ASSERT_EQ(Kohalf("profile measure -o m.ti3 --resolution 360x360", dir).status, 0);
  const RunResult plain = Kohalf("profile build m.ti3 -q -o plain.pack --resolution 360x360", dir);
  ASSERT_EQ(plain.status, 0) << plain.err;

  // The sets in reverse order make the same pack.
  std::vector<std::string> lines;
  {
    std::ifstream in(dir / "m.ti3");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // The comparison is of whole lines, so BEGIN_DATA_FORMAT does not match. The + 1 steps past the
  // marker, leaving it in place while the sets below it are reversed.
  const auto begin = std::find(lines.begin(), lines.end(), "BEGIN_DATA") + 1;
  std::reverse(begin, std::find(begin, lines.end(), "END_DATA"));
  {
    // The block closes the stream, and so flushes the file, before the command below reads it.
    std::ofstream out(dir / "reversed.ti3");
    // getline dropped the line feeds, and the lines go out ending in CR LF. The reader therefore
    // has to cope with both the new order and the other line ending.
    for (const std::string &line : lines) out << line << "\r\n";
  }
  ASSERT_EQ(Kohalf("profile build reversed.ti3 -q -o reversed.pack --resolution 360x360", dir).status, 0);
  // Compared byte for byte: neither the order of the sets nor the line endings may leave a trace
  // in the pack.
  EXPECT_EQ(kohalf_testing::ReadText(dir / "reversed.pack"), kohalf_testing::ReadText(dir / "plain.pack"));

  // Each rule reaches the tables: the total ink limit holds at every node;
  // a later black start takes black off the gray axis; a low chroma limit
  // takes it off the colors but not off the gray axis.
  for (const std::string rules : {"total-ink 2", "black-start 0.9", "black-chroma 5"}) {
    // The rule's first word names the pack and the whole string becomes the option: "total-ink 2"
    // gives total-ink.pack and --total-ink 2.
    const RunResult r =
        Kohalf("profile build m.ti3 -q -o " + rules.substr(0, rules.find(' ')) + ".pack --resolution 360x360 --" + rules, dir);
    ASSERT_EQ(r.status, 0) << rules << ": " << r.err;
  }
  struct Inks {
    int most = 0;           // largest sum of the four inks at a node
    int64_t black = 0;      // black over all nodes
    std::vector<int> gray;  // black along the gray axis, black to white
  };
  // Sums up the 360x360 job's tables, 1002 and 1012. The figures come from the normal table, and
  // the enhanced one must have the same entries for them to speak for both.
  auto inks = [&](const std::string &pack) {
    const std::vector<uint8_t> e = Entries(LoadPack(dir / pack), 1002);
    EXPECT_EQ(Entries(LoadPack(dir / pack), 1012), e) << pack << ": the enhanced table's entries";
    Inks s;
    const int n = 17;
    // Four bytes to a node, black last.
    for (size_t i = 0; i < e.size(); i += 4) {
      s.most = std::max(s.most, e[i] + e[i + 1] + e[i + 2] + e[i + 3]);
      s.black += e[i + 3];
    }
    // Equal indices on all three axes pick out the grays. Node i is at i * (17 * 17 + 17 + 1) =
    // 307 * i, so gray 4 is node 1228 and its black is byte 4915.
    for (int i = 0; i < n; ++i) s.gray.push_back(e[4 * ((i * n + i) * n + i) + 3]);
    return s;
  };
  const Inks plainInks = inks("plain.pack"), limited = inks("total-ink.pack"), late = inks("black-start.pack"),
             chroma = inks("black-chroma.pack");
  // A limit of 2 is two full inks, 510 in bytes. The extra 2 is what four inks can gain when each
  // is rounded up by half a code. The plain table has to exceed the limit, or the check on the
  // limited one would prove nothing.
  EXPECT_GT(plainInks.most, 2 * 255 + 2);
  EXPECT_LE(limited.most, 2 * 255 + 2);
  // Gray 4 of 0 to 16 is a dark gray that carries black by default, so finding none there with the
  // late start is the rule's doing.
  EXPECT_GT(plainInks.gray[4], 64);
  EXPECT_EQ(late.gray[4], 0);
  EXPECT_LT(late.black, plainInks.black);
  // The gray axis must match exactly while the total falls, which places all the black that was
  // lost off that axis.
  EXPECT_EQ(chroma.gray, plainInks.gray);
  EXPECT_LT(chroma.black, plainInks.black);

  // A base pack: its own tables stay, the job's are replaced.
  const RunResult based =
      Kohalf("profile build m.ti3 -q -o based.pack --resolution 720x720 --resources total-ink.pack", dir);
  // This build is for 720x720 on top of a 360x360 pack, so the job's tables and the base's changed
  // tables have different ids and can be told apart.
  ASSERT_EQ(based.status, 0) << based.err;
  const Pack basedPack = LoadPack(dir / "based.pack");
  // 1002 comes from the base pack with its ink limit, 1001 is newly built, and 1021 belongs to
  // neither job and is still the built-in one.
  EXPECT_EQ(Entries(basedPack, 1002), Entries(LoadPack(dir / "total-ink.pack"), 1002));
  EXPECT_NE(Entries(basedPack, 1001), Entries(builtin, 1001));
  EXPECT_EQ(Entries(basedPack, 1021), Entries(builtin, 1021));
  // And the pack prints.
  const RunResult printed = Kohalf("print -q --paper 30x30 -o out --resources based.pack", dir);
  EXPECT_EQ(printed.status, 0) << printed.err;
}

// Dot coverage of each plane within rx dots across and ry dots down of a
// point.
std::vector<double> Coverage(const std::vector<kohalf_tools::Image> &planes, int cx, int cy, int rx, int ry) {
  std::vector<double> coverage;
  for (const kohalf_tools::Image &plane : planes) {
    // The window includes both ends: rx 57 and ry 28 cover 115 x 57 dots. Nothing is clipped, so
    // the point must lie at least rx and ry inside the plane.
    int dots = 0, all = 0;
    for (int y = cy - ry; y <= cy + ry; ++y) {
      // A pixel of 0 in a plane's image is a printed dot. `all` counts along with x.
      for (int x = cx - rx; x <= cx + rx; ++x, ++all) dots += plane.Row(y)[x] == 0;
    }
    coverage.push_back(static_cast<double>(dots) / all);
  }
  return coverage;
}

TEST(KohalfProfile, TargetPlanesHoldEachPatchWhereItsListSays) {
  TempDir dir;
  // The folder has to be there first: the command does not make it, and reports an error for a
  // missing one.
  fs::create_directory(dir / "t");
  // Unequal resolutions, so that an axis taken for the other shows.
  const RunResult result = Kohalf("profile target -q -o t/target.png --resolution 720x360", dir);
  ASSERT_EQ(result.status, 0) << result.err;
  const kohalf_profile::CgatsTable list = ReadTable(dir / "t/target.ti1");
  ASSERT_EQ(list.sets.size(), static_cast<size_t>(kohalf_profile::kTargetPatches));
  const int page = list.Field("PAGE"), x = list.Field("X_MM"), y = list.Field("Y_MM");
  // Field gives -1 for a missing column, so the smallest of the three being at least 0 shows that
  // all are there before they serve as indices.
  ASSERT_GE(std::min({page, x, y}), 0);
  // The list is the target, patch for patch, to the ink amount.
  std::vector<kohalf_profile::Measurement> patches;
  std::string error;
  // The list has ink amounts but no colors. Giving every patch the same made-up Lab value lets it
  // be read like a measured chart, which checks its ink amounts against the target.
  kohalf_profile::CgatsTable withColor = list;
  withColor.fields.push_back("LAB_L");
  withColor.fields.push_back("LAB_A");
  withColor.fields.push_back("LAB_B");
  for (auto &set : withColor.sets) set.insert(set.end(), {"50", "0", "0"});
  ASSERT_TRUE(kohalf_profile::TargetMeasurements(withColor, "target.ti1", &patches, &error)) << error;
  // The ids run from 1 without gaps, which is what lets the code below find patch p at sets[p -
  // 1].
  for (size_t s = 0; s < list.sets.size(); ++s) ASSERT_EQ(list.sets[s][0], std::to_string(s + 1));
  // The last set stands on the last page, so its page number is the number of pages.
  const int pages = std::stoi(list.sets.back()[page]);
  EXPECT_EQ(pages, 7);
  for (int p = 1; p <= pages; ++p) {
    for (const char *ink : {"C", "M", "Y", "K"}) {
      EXPECT_TRUE(fs::exists(dir / ("t/target-" + std::to_string(p) + "." + ink + ".png"))) << p << ink;
    }
  }
  // With several pages the plane files carry the page number, and no unnumbered plane is written.
  // The one-page gray chart further down has plain names such as gray.K.png.
  EXPECT_FALSE(fs::exists(dir / "t/target.C.png"));
  EXPECT_TRUE(fs::exists(dir / "t/target.png"));

  // Patches by number: paper, the cyan ramp, each ink alone at full, and
  // one on a later page.
  std::map<int, std::vector<kohalf_tools::Image>> loaded;
  // Coverage of the four inks at a patch's center, or dxMm to the right of it. A page's planes are
  // loaded when first asked for and kept in `loaded`, as many patches share a page.
  auto at = [&](int patch, double dxMm) {
    const auto &set = list.sets[patch - 1];
    const int onPage = std::stoi(set[page]);
    auto &planes = loaded[onPage];
    if (planes.empty()) {
      for (const char *ink : {"C", "M", "Y", "K"}) {
        kohalf_tools::Image plane;
        const std::string path = dir / ("t/target-" + std::to_string(onPage) + "." + ink + ".png");
        EXPECT_TRUE(kohalf_tools::ReadBitPng(path, &plane, &error)) << error;
        planes.push_back(std::move(plane));
      }
    }
    // Millimeters to dots, with 720 per inch across and 360 down. The window of 115 x 57 dots used
    // for a patch is thus about 4 mm in both directions.
    const int cx = static_cast<int>((std::stod(set[x]) + dxMm) / 25.4 * 720);
    const int cy = static_cast<int>(std::stod(set[y]) / 25.4 * 360);
    // A 4 mm square, or a spot in the gap.
    return dxMm == 0 ? Coverage(planes, cx, cy, 57, 28) : Coverage(planes, cx, cy, 4, 4);
  };
  // Exactly zero, with no tolerance: a single stray dot on the paper patch fails.
  EXPECT_EQ(at(1, 0), (std::vector<double>{0, 0, 0, 0}));
  double before = 0;
  for (int patch = 2; patch <= 9; ++patch) {
    const std::vector<double> c = at(patch, 0);
    // Strictly more cyan at each step, so two patches that were swapped or printed alike would
    // show.
    EXPECT_GT(c[0], before) << patch;
    EXPECT_EQ(c[1] + c[2] + c[3], 0) << patch;
    before = c[0];
  }
  EXPECT_GT(before, 0.9);
  // The target has 9 steps per ink, 9 * 9 * 9 * 9 = 6561 patches, with cyan changing fastest. Ink
  // k alone at full is patch 1 + 8 * 9^k: 9, 73, 649 and 5833.
  const struct {
    int patch, ink;
  } solids[] = {{9, 0}, {73, 1}, {649, 2}, {5833, 3}};
  for (const auto &solid : solids) {
    const std::vector<double> c = at(solid.patch, 0);
    for (int k = 0; k < 4; ++k) {
      if (k == solid.ink) {
        EXPECT_GT(c[k], 0.9) << solid.patch;
      } else {
        EXPECT_EQ(c[k], 0) << solid.patch << " ink " << k;
      }
    }
  }
  // Between full cyan and the patch beside it lies bare paper.
  EXPECT_EQ(at(9, 3.5), (std::vector<double>{0, 0, 0, 0}));

  // The chart of a table's nodes: their colors through the table, on white.
  const RunResult nodes = Kohalf("profile target --nodes -q -o t/nodes.png --resolution 360x360", dir);
  ASSERT_EQ(nodes.status, 0) << nodes.err;
  const kohalf_profile::CgatsTable nodeList = ReadTable(dir / "t/nodes.ti1");
  // One set for each node of a table with 17 levels on each of its three axes, 4913 in all.
  ASSERT_EQ(nodeList.sets.size(), 17u * 17 * 17);
  EXPECT_EQ(nodeList.Field("RGB_B"), 3);
  EXPECT_EQ(nodeList.Field("CMYK_C"), -1);
  // The list gives percentages: 16 / 255 is 6.27 %. Blue has already moved on in the second set,
  // so it is the axis that changes fastest.
  EXPECT_EQ(nodeList.sets[1][3], "6.27");  // blue 16 of the 17 levels 0, 16, 32 ... 255
  // The columns are the id, three colors, then page, x and y, hence the indices 4, 5 and 6. The
  // resolution is the same both ways here, so the window is square.
  auto nodeAt = [&](int node, double dxMm) {
    const auto &set = nodeList.sets[node - 1];
    std::vector<kohalf_tools::Image> planes;
    for (const char *ink : {"C", "M", "Y", "K"}) {
      kohalf_tools::Image plane;
      const std::string path = dir / ("t/nodes-" + set[4] + "." + ink + ".png");
      EXPECT_TRUE(kohalf_tools::ReadBitPng(path, &plane, &error)) << error;
      planes.push_back(std::move(plane));
    }
    const int cx = static_cast<int>((std::stod(set[5]) + dxMm) / 25.4 * 360);
    const int cy = static_cast<int>(std::stod(set[6]) / 25.4 * 360);
    return dxMm == 0 ? Coverage(planes, cx, cy, 28, 28) : Coverage(planes, cx, cy, 2, 2);
  };
  // Node 1 is RGB 0 0 0 and the last one is 255 255 255, so the two ends of the list check its
  // direction.
  EXPECT_GT(nodeAt(1, 0)[3], 0.9);  // black
  EXPECT_EQ(nodeAt(1, 3.5), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(nodeAt(17 * 17 * 17, 0), (std::vector<double>{0, 0, 0, 0}));  // white

  // The gray ramp: black alone, from none to full.
  const RunResult ramp = Kohalf("profile target --gray -q -o t/gray.png --resolution 360x360", dir);
  ASSERT_EQ(ramp.status, 0) << ramp.err;
  const kohalf_profile::CgatsTable rampList = ReadTable(dir / "t/gray.ti1");
  ASSERT_EQ(rampList.sets.size(), 33u);
  // The exact list of columns matters to rampAt, which reads x and y as columns 3 and 4.
  EXPECT_EQ(rampList.fields, (std::vector<std::string>{"SAMPLE_ID", "CMYK_K", "PAGE", "X_MM", "Y_MM"}));
  EXPECT_FALSE(fs::exists(dir / "t/gray.C.png"));
  kohalf_tools::Image black;
  ASSERT_TRUE(kohalf_tools::ReadBitPng(dir / "t/gray.K.png", &black, &error)) << error;
  auto rampAt = [&](int patch) {
    const auto &set = rampList.sets[patch - 1];
    return Coverage({black}, static_cast<int>(std::stod(set[3]) / 25.4 * 360), static_cast<int>(std::stod(set[4]) / 25.4 * 360),
                    28, 28)[0];
  };
  EXPECT_EQ(rampAt(1), 0);
  // Patch 17 of 33 is the middle of the ramp, (17 - 1) / 32 = one half. The bounds are wide
  // because the dots cover an area that need not equal the ink amount.
  EXPECT_GT(rampAt(17), 0.3);
  EXPECT_LT(rampAt(17), 0.8);
  EXPECT_GT(rampAt(33), 0.9);
}

TEST(KohalfProfile, ErrorsNameTheProblemAndLeaveNothingBehind) {
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // command reads it.
  auto write = [&](const std::string &name, const std::string &text) { std::ofstream(dir / name) << text; };
  const std::string head =
      "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\n"
      "END_DATA_FORMAT\nBEGIN_DATA\n";
  // Holds the paper patch alone. The build must name the next one, cyan at 12.55, and count 6560
  // of 6561 as missing.
  write("one.ti3", head + "1 0 0 0 0 84 87 74\nEND_DATA\n");
  write("twice.ti3", head + "1 0 0 0 0 84 87 74\n2 0 0 0 0 84 87 74\nEND_DATA\n");
  write("short.ti3", head + "1 0 0 0 0 84 87\nEND_DATA\n");
  fs::create_directory(dir / "folder.ti3");
  std::ofstream(dir / "huge.ti3").close();
  // One byte over 64 MiB, 67108865, to sit just past the limit. The file is stretched without
  // writing its content, and has to exist before it can be resized.
  fs::resize_file(dir / "huge.ti3", (64u << 20) + 1);
  // Status 2 goes with a command line that is wrong in itself, status 1 with a file that cannot be
  // read, used or written. `message` need only occur somewhere in the error output.
  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"profile", 2, "Usage: kohalf profile"},
      {"profile sideways", 2, "kohalf: profile: unknown subcommand 'sideways'"},
      {"profile target", 2, "kohalf: profile target needs -o TARGET.png"},
      {"profile target -o t.png --patch 5", 2, "kohalf: --patch '5' is not a number in 6..50"},
      {"profile target -o t.png --paper 20x20", 2, "kohalf: --patch 6.00: no patch fits on 20x20 mm paper"},
      {"profile target -o t.png --paper 1000x2000 --resolution 1440x720", 2, "kohalf: --paper 1000x2000 mm makes pages"},
      {"profile measure -o m.ti3 --engine two-level", 2, "kohalf: --engine 'two-level' is not known"},
      {"profile measure -o m.ti3 --resolution 600x600", 2, "kohalf: --resolution '600x600' is not supported"},
      {"profile measure -o m.ti3 --nodes --gray", 2, "kohalf: --nodes and --gray are two charts: give one"},
      {"profile target -o t.png --gray --engine matrix", 2, "kohalf: --gray: the matrix engine's black-only jobs"},
      {"profile build -o p.pack", 2, "kohalf: profile build: give one MEASURED.ti3"},
      {"profile build one.ti3", 2, "kohalf: profile build needs -o PACK"},
      {"profile build one.ti3 -o p.pack --black-chroma 0", 2, "kohalf: --black-chroma '0' is not a number in 1..200"},
      {"profile build missing.ti3 -o p.pack", 1, "kohalf: missing.ti3: cannot open"},
      {"profile build folder.ti3 -o p.pack", 1, "kohalf: folder.ti3: not a file"},
      {"profile build huge.ti3 -o p.pack", 1, "kohalf: huge.ti3: 67108865 bytes, larger than the 64 MiB"},
      {"profile build short.ti3 -o p.pack", 1, "kohalf: short.ti3 line 7: 7 values, the format has 8 fields"},
      {"profile build twice.ti3 -o p.pack", 1,
       "kohalf: twice.ti3 line 8: patch C 0 M 0 Y 0 K 0 is measured twice (also at line 7)"},
      {"profile build one.ti3 -o p.pack", 1,
       "kohalf: one.ti3: patch C 12.55 M 0.00 Y 0.00 K 0.00 of the target is not measured (6560 of 6561"},
      {"profile measure -o m.ti3 --resources huge.ti3", 1, "kohalf: huge.ti3: 67108865 bytes, larger than a resource pack"},
      {"profile measure -o gone/m.ti3", 1, "kohalf: gone/m.ti3: cannot create a file in gone/"},
  };
  for (const auto &c : cases) {
    const RunResult result = Kohalf(c.arguments, dir);
    EXPECT_EQ(result.status, c.status) << c.arguments << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
    // An error is exactly one line. The bare command is left out because it prints its usage.
    if (c.arguments != "profile") {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.arguments << ": " << result.err;
    }
    // The cases share one directory, so a file left by one of them would show up here, at the case
    // that made it.
    EXPECT_FALSE(fs::exists(dir / "p.pack") || fs::exists(dir / "m.ti3") || fs::exists(dir / "t.png"))
        << c.arguments;
  }

  // A target whose second page cannot be written takes its first page's
  // planes with it; only the obstacle is left.
  fs::create_directories(dir / "t/target-2.C.png");
  // A folder stands where the second page's cyan plane should go, so the command fails when part
  // of its output may already be on disk.
  const RunResult blocked = Kohalf("profile target -q -o t/target.png --resolution 360x360", dir);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find("t/target-2.C.png: "), std::string::npos) << blocked.err;
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(dir / "t")) left.push_back(entry.path().filename().string());
  // The listing also rules out target.png and the list target.ti1, not just the planes of the
  // first page.
  EXPECT_EQ(left, std::vector<std::string>{"target-2.C.png"});

  for (const char *sub : {"profile --help", "profile target --help", "profile measure --help", "profile build --help"}) {
    const RunResult help = Kohalf(sub, dir);
    EXPECT_EQ(help.status, 0) << sub;
    // rfind from position 0 can match only at the very start, so nothing may come before the usage
    // text on standard output.
    EXPECT_EQ(help.out.rfind("Usage: kohalf profile", 0), 0u) << sub << ": " << help.out;
  }
}

}  // namespace
