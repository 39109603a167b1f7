// resource_set_test.cc: the sources of a resource set: every section kind
// builds, and a faulty source is refused with its file, line and key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/resgen/resource_checks.h"
#include "tools/resgen/resource_set.h"

namespace kohalf_resources {
namespace {

// A new directory under /tmp for one test's source files, deleted with all it holds when the
// object goes out of scope. Each test builds its own, so no file written by one case can be seen
// by another.
class SourceDir {
 public:
  SourceDir() {
    char name[] = "/tmp/kohalf-resset-XXXXXX";
    // mkdtemp overwrites the six X characters in place, which is why the template is a local array
    // and not a pointer to a literal.
    path_ = mkdtemp(name);
  }
  ~SourceDir() { std::filesystem::remove_all(path_); }
  void Write(const std::string &leaf, const std::string &text) const {
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // BuildResourceSet opens it.
    std::ofstream(path_ + "/" + leaf, std::ios::binary) << text;
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

TEST(ResourceSet, BuildsEveryKindFromItsKeys) {
  SourceDir dir;
  dir.Write("screens.txt", "heading\n201\t2\t0\t321\t301\t0\tnote\nEND\t\n");
  dir.Write("resources.txt",
            "# a comment\n[screen-table 300]\nfile = screens.txt\n"
            "[color-table 1001]\ngridPoints = 5\ntoneWords = 250 100 0 0 0\nengineWords = 0 0 0 0\n"
            "[id-list 501]\nids = 510 511\n[grid 510]\npoints = 32\n"
            "[hybrid-matrix 511]\nsize = 16 16\nseed = 3\n[matrix 301]\nsize = 256 1\nseed = 4  # wide\n"
            "[curves 950]\n[channel-map 980]\nrecord = 0 0 1 2 3\n[reference 990]\nvalues = 50 50 50 50\n");
  std::vector<Resource> set;
  std::string error;
  ASSERT_TRUE(BuildResourceSet(dir.path(), &set, &error)) << error;
  // One resource per section, in the order of the source and not of the ids: set[0] is the screen
  // table 300, set[5] the matrix 301.
  ASSERT_EQ(set.size(), 9u);
  CheckContext context;
  context.channelCount = 4;
  for (const Resource &r : set) {
    EXPECT_TRUE(CheckResource(r.kind, r.bytes, context, &error)) << r.id << ": " << error;
  }
  // "heading" fills bytes 0 to 6, so byte 7 is where its line end starts.
  EXPECT_EQ(set[0].bytes[7], '\r');  // LF became CR LF
  // A matrix starts with two size bytes, then has one byte per cell: 256 x 1 cells make 258 bytes.
  EXPECT_EQ(set[5].bytes.size(), 2u + 256u);
  // 256 does not fit in a byte, so 255 stands for it; this is why a true side of 255 is refused in
  // kFaults.
  EXPECT_EQ(set[5].bytes[0], 255);  // 256 is stored as 255
}

// The diffusion kernels read the low byte of a value as their threshold
// modulation (below 128 one way, from 128 the other) and bit 0 as the
// variant of their filters: each follows its layout exactly, and the
// matrix still holds every rank once.
struct LayoutCase {
  // Appended to the fixed part of the section, so each key line has to end in a newline.
  const char *keys;
  // Gives 0 or 1 for a cell; 1 means that the low byte of its value is 128 or more.
  int (*modulationClass)(int x, int y);
  int (*variantClass)(int x, int y);  // null: left to the order
};

// A variant has to split both modulation classes evenly. Column pairs with single columns do: x =
// 0, 1, 2, 3 give the modulation classes 0, 0, 1, 1 and the variants 0, 1, 0, 1.
const LayoutCase kLayouts[] = {
    {"modulation = columns\n", [](int x, int) { return x & 1; }, nullptr},
    {"modulation = column-pairs\nvariant = columns\n", [](int x, int) { return (x >> 1) & 1; },
     [](int x, int) { return x & 1; }},
    {"modulation = rows\nvariant = checkerboard\n", [](int, int y) { return y & 1; },
     [](int x, int y) { return (x + y) & 1; }},
};

TEST(ResourceSet, ModulatedMatrixFollowsItsLayouts) {
  for (const LayoutCase &c : kLayouts) {
    SCOPED_TRACE(c.keys);
    SourceDir dir;
    dir.Write("resources.txt", std::string("[hybrid-matrix 514]\nsize = 32 16\nseed = 5\nsigma = 2.0\n") + c.keys);
    std::vector<Resource> set;
    std::string error;
    ASSERT_TRUE(BuildResourceSet(dir.path(), &set, &error)) << error;
    ASSERT_EQ(set.size(), 1u);
    const std::vector<uint8_t> &b = set[0].bytes;
    // Four header bytes, then two bytes per cell, low byte first. 32 x 16 is 512 cells, twice 256,
    // so among the ranks 0 to 511 each low byte occurs exactly twice and half the cells fall on
    // either side of 128.
    ASSERT_EQ(b.size(), 4u + 2u * 512u);
    std::vector<int> seen(512, 0);
    for (int i = 0; i < 512; ++i) {
      const int value = b[4 + 2 * i] | (b[5 + 2 * i] << 8);
      // Must stay ahead of the count below: it ends the test before a value too large could index
      // past the end of seen.
      ASSERT_LT(value, 512);
      ++seen[value];
      const int x = i % 32, y = i / 32;
      // Only the low byte decides: the value 384 (0x180) has the low byte 128 and belongs to class
      // 1, while 256 has the low byte 0 and belongs to class 0.
      ASSERT_EQ((value & 0xFF) >= 128, c.modulationClass(x, y) == 1) << "cell " << i << " value " << value;
      if (c.variantClass != nullptr) {
        ASSERT_EQ(value & 1, c.variantClass(x, y)) << "cell " << i;
      }
    }
    // 512 cells with values below 512, each value counted once, make a full permutation.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 512);
  }
}

struct SourceFault {
  const char *name;
  // The whole of resources.txt for the case.
  const char *text;
  // Only a part of the expected error, so the temporary path around it does not matter.
  const char *message;
};

// A missing key is reported at the line of its section heading, an unknown key at its own line.
// The uneven case has 16 x 24 = 384 cells, one and a half times 256. With columns for both
// layouts, every cell of a modulation class would need the same bit 0, so the class could not be
// split.
const SourceFault kFaults[] = {
    {"unknown kind", "[table 3]\n", "line 1: unknown kind 'table'"},
    {"bad id", "[grid x1]\n", "bad id 'x1'"},
    {"no section", "points = 32\n", "line 1: expected 'key = value ...' inside a section"},
    {"missing key", "[matrix 301]\nseed = 1\n", "line 1: [matrix 301]: missing key 'size'"},
    {"unknown key", "[grid 510]\npoints = 32\nwidth = 3\n", "line 3: [grid 510]: unknown key 'width'"},
    {"out of range", "[color-table 1]\ngridPoints = 40\n", "'gridPoints' value '40' is not an integer in 2..32"},
    {"value count", "[color-table 1]\ngridPoints = 5\ntoneWords = 1 2\n", "'toneWords' takes 5 values"},
    {"not a power of two", "[hybrid-matrix 5]\nsize = 48 16\nseed = 1\n", "width must be a power of two"},
    {"side 255", "[matrix 5]\nsize = 255 2\nseed = 1\n", "a side of 255 cannot be stored"},
    {"bad modulation", "[hybrid-matrix 5]\nsize = 16 16\nseed = 1\nmodulation = diagonals\n",
     "'modulation' takes columns, column-pairs, rows or checkerboard"},
    {"modulation of uneven halves", "[hybrid-matrix 5]\nsize = 16 24\nseed = 1\nmodulation = columns\n",
     "a multiple of 256 cells split evenly"},
    {"variant on the layout of the modulation",
     "[hybrid-matrix 5]\nsize = 16 16\nseed = 1\nmodulation = columns\nvariant = columns\n",
     "split evenly by its layouts"},
    {"variant alone", "[hybrid-matrix 5]\nsize = 16 16\nseed = 1\nvariant = rows\n",
     "'variant' needs 'modulation'"},
    {"bad step", "[matrix 5]\nsize = 16 16\nseed = 1\nstep = 1 x\n", "'step' takes two positive numbers"},
    {"bad record", "[channel-map 980]\nrecord = 0 x\n", "record byte 'x' is not a number"},
    {"missing file", "[selection 0]\nfile = none.txt\n", "none.txt: cannot open"},
};

class FaultySource : public ::testing::TestWithParam<SourceFault> {};

// GoogleTest finds this through the namespace of SourceFault, so it has to stay beside the struct;
// failures then show the case's name instead of raw bytes.
void PrintTo(const SourceFault &f, std::ostream *os) { *os << f.name; }

TEST_P(FaultySource, IsRefusedWithFileLineAndKey) {
  SourceDir dir;
  dir.Write("resources.txt", GetParam().text);
  std::vector<Resource> set;
  std::string error;
  EXPECT_FALSE(BuildResourceSet(dir.path(), &set, &error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << "got: " << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultySource, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<SourceFault> &info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores: "bad id"
                           // becomes "bad_id". A new case needs a name that is still unique after
                           // this and has no other punctuation.
                           for (char &c : name) if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace kohalf_resources
