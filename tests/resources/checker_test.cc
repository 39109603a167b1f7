// checker_test.cc: the checkers refuse a damaged copy of every resource kind
// of the default set, each with a message that names the fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/resources/builtin_pack.h"
#include "tools/resgen/default_pack.h"
#include "tools/resgen/pack.h"
#include "tools/resgen/resource_checks.h"

namespace kohalf_resources {
namespace {

using Bytes = std::vector<uint8_t>;

// Text edits: replace the first `from` by `to`.
std::function<void(Bytes *)> Replace(const std::string &from, const std::string &to) {
  // The strings are captured by value because the returned function runs long after the arguments
  // are gone.
  return [from, to](Bytes *b) {
    std::string s(b->begin(), b->end());
    const size_t at = s.find(from);
    // A failed assertion leaves only this lambda. The bytes then stay undamaged and the test goes
    // on, so a stale search text shows up as this failure first and as an accepted resource after
    // it.
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
    b->assign(s.begin(), s.end());
  };
}

// drop must not exceed the resource's size, since the unsigned subtraction would wrap to a huge
// length.
std::function<void(Bytes *)> Truncate(size_t drop) {
  return [drop](Bytes *b) { b->resize(b->size() - drop); };
}

// The position is not checked, so it has to lie inside the resource the case names.
std::function<void(Bytes *)> SetByte(size_t at, uint8_t value) {
  return [at, value](Bytes *b) { (*b)[at] = value; };
}

std::function<void(Bytes *)> Append(uint8_t value) {
  return [value](Bytes *b) { b->push_back(value); };
}

// One damage to one built-in resource. The name also becomes the test's name with each character
// other than a letter or digit turned into an underscore, so two names must still differ after
// that. The message is searched for as plain text inside the error.
struct DamageCase {
  const char *name;
  int32_t id;
  std::function<void(Bytes *)> damage;
  const char *message;  // a part of the expected error
};

// Byte positions in the default color table 1001 (17 points): axis 1 at 76,
// axis 2 at 93; in the hybrid matrix 511 (64 wide) the elements from 4.
const DamageCase kCases[] = {
    // selection table
    {"selection truncated", 0, Truncate(2), "no CR LF at the end"},
    {"selection LF alone", 0, Replace("\r\n1001", "\n1001"), "LF alone"},
    {"selection no row end", 0, [](Bytes *b) { b->resize(std::string(b->begin(), b->end()).find("/ lists")); }, "no line starting with '/' ends"},
    {"selection short row", 0, Replace("\tNORMAL\t0", ""), "row has 6 columns"},
    {"selection unknown method", 0, Replace("SCREEN\tCOLOR", "SCREENS\tCOLOR"), "method 'SCREENS' is not in"},
    {"selection duplicate row", 0, Replace("1002\t501\tDIFFUSION", "1002\t501\tSCREEN"), "matches the same jobs"},
    {"selection code base", 0, Replace("1 COLOR GRAY", "COLOR GRAY"), "neither a number base"},
    {"selection id zero", 0, Replace("1002\t501", "0\t501"), "id 0 is outside"},
    {"selection bad number", 0, Replace("\t360\t360", "\t36O\t360"), "'36O' is not a decimal"},
    {"selection no mode list", 0, Replace("NORMAL MODE1 MODE2 MODE3 ENHANCED\r\nend\r\n", ""), "mode list"},
    // color table
    {"color table truncated", 1001, Truncate(1), "give 19864 bytes"},
    {"color table extended", 1001, Append(0), "give 19864 bytes"},
    {"color table wrong count", 1001, SetByte(73, 16), "differ"},
    {"color table count above 32", 1001, [](Bytes *b) { (*b)[72] = (*b)[73] = (*b)[74] = 33; }, "outside 2..32"},
    {"color table no channels", 1001, SetByte(75, 0), "channel count 0"},
    {"color table unsorted axis", 1001, SetByte(93 + 5, 200), "axis 2 is not ascending at point 6"},
    {"color table axis end", 1001, SetByte(76 + 16, 250), "not from 0 to 255"},
    {"color table kind", 1001, SetByte(24, 7), "table kind 7"},
    {"color table tone word", 1001, [](Bytes *b) { (*b)[50] = 0; (*b)[51] = 0; }, "at least 1"},
    {"color table header", 1001, Truncate(19864 - 40), "shorter than its 76-byte header"},
    // screen table
    {"screen no END", 300, Replace("END\t", "#END\t"), "6 expected"},
    {"screen END missing", 300, [](Bytes *b) { b->resize(std::string(b->begin(), b->end()).find("END")); }, "no END line"},
    {"screen field not ended", 300, Replace("\t0\t360x360: stacking kernel (cyan and magenta apart, yellow on the inverted threshold)", "\t0"), "field 6 is not followed"},
    {"screen kernel 4", 300, Replace("201\t6", "201\t4"), "kernel type 4 is not one of"},
    {"screen matrix id", 300, Replace("\t0\t322\t301", "\t0\t322\t400"), "threshold matrix 400 is neither"},
    {"screen duplicate key", 300, Replace("202\t6", "201\t6"), "key 201 is already used"},
    {"screen coverage missing", 300, Replace("201\t6\t0", "201\t3\t0"), "needs a coverage matrix"},
    {"screen empty line", 300, Replace("\r\n202", "\r\n\r\n202"), "is empty"},
    {"screen same matrix twice", 300, Replace("\t0\t322\t301", "\t322\t322\t301"), "are both 322"},
    // identifier list
    {"id list no end", 501, Truncate(2), "has no -1"},
    {"id list trailing", 501, Append(0), "after its -1"},
    {"id list too long", 501, [](Bytes *b) { b->insert(b->begin(), 30, 1); }, "more than 15"},
    {"id list negative", 501, SetByte(3, 0x80), "negative"},
    // grid
    {"grid count", 510, SetByte(0, 31), "must be 32"},
    {"grid truncated", 510, Truncate(1), "34 expected"},
    {"grid unsorted", 510, SetByte(2 + 10, 0), "grid is not ascending at point 10"},
    // hybrid matrix
    {"hybrid matrix duplicate", 511, [](Bytes *b) { (*b)[6] = (*b)[4]; (*b)[7] = (*b)[5]; }, "appears twice"},
    {"hybrid matrix width", 511, SetByte(0, 48), "not a power of two"},
    {"hybrid matrix truncated", 511, Truncate(2), "gives 8196 bytes"},
    {"hybrid matrix element size", 511, SetByte(2, 1), "element size 1"},
    {"hybrid matrix range", 511, SetByte(5, 0x7F), "outside 0..4095"},
    {"hybrid matrix too few cells", 511, [](Bytes *b) { (*b)[0] = 8; (*b)[1] = 8; }, "at least 256"},
    // matrix engine matrix
    {"matrix zero", 301, SetByte(2 + 257, 0), "holds 0 at row 1, column 1"},
    {"matrix truncated", 301, Truncate(1), "gives 65538 bytes"},
    {"matrix size zero", 301, SetByte(1, 0), "a size byte is 0"},
    // curves
    {"curves truncated", 950, Truncate(256), "5376 expected"},
    {"curves identity", 950, SetByte(10 * 256 + 100, 101), "curve 10 maps 100 to 101"},
    {"curves falling", 950, SetByte(3 * 256 + 100, 0), "curve 3 falls at 100"},
    // calibration channel map and reference values
    {"channel map no end", 980, Truncate(1), "no 0xFF"},
    {"channel map record end", 980, SetByte(4, 0xFF), "not ended by 0xFE"},
    {"channel map duplicate", 980, SetByte(2, 0), "two channels to output 0"},
    {"channel map channel", 980, SetByte(3, 4), "not below 4"},
    {"channel map short", 980, [](Bytes *b) { b->erase(b->begin() + 1); }, "maps 3 channels"},
    {"reference size", 990, Append(50), "one per channel (4)"},
    {"reference value", 990, SetByte(1, 80), "reference value 80"},
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// reports; without it the parameter would appear as a dump of its raw bytes.
void PrintTo(const DamageCase &c, std::ostream *os) { *os << c.name; }

class DamagedResource : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedResource, IsRefusedWithAMessageNamingTheFault) {
  const DamageCase &c = GetParam();
  const Resource *original = Builtin().Find(c.id);
  ASSERT_NE(original, nullptr);
  CheckContext context;
  // The channel map and reference value cases are judged against this count: their messages speak
  // of a channel "not below 4" and of one value per channel (4).
  context.channelCount = 4;
  std::string error;
  // The untouched resource has to pass first, otherwise a refusal further down would prove nothing
  // about the damage.
  ASSERT_TRUE(CheckResource(original->kind, original->bytes, context, &error)) << error;
  // The pack is shared by all tests of the program, so the damage is done to a copy.
  Bytes damaged = original->bytes;
  c.damage(&damaged);
  EXPECT_FALSE(CheckResource(original->kind, damaged, context, &error));
  // Being refused is not enough: the error must contain the expected text, so a case that trips an
  // earlier, unrelated check fails here.
  EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedResource, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase> &info) {
                           std::string name = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "selection LF alone" becomes selection_LF_alone. The cast
                           // is needed because isalnum is undefined for negative char values.
                           for (char &ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A threshold matrix of the color kernels must spread its levels evenly (a
// black-only screen's matrix carries its tone in the spread, so the rule is
// the pack's, which knows what each matrix screens).
TEST(Checker, AnUnevenColorScreenMatrixIsRefusedInThePack) {
  // Works on a copy of the resource list, which leaves the shared pack intact for the final check
  // of this test.
  std::vector<Resource> resources = Builtin().resources();
  for (Resource &r : resources) {
    if (r.id != 301) continue;
    // Starts behind the two size bytes. Turning each 7 into an 8 keeps the length and leaves no
    // zero cell, so only the spread of levels is disturbed: 7 is gone and 8 takes its share.
    for (size_t i = 2; i < r.bytes.size(); ++i) {
      if (r.bytes[i] == 7) r.bytes[i] = 8;
    }
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // Writing and parsing are both asserted to succeed, so the refusal can only come from CheckPack.
  ASSERT_TRUE(WritePack(resources, &bytes, &error)) << error;
  Pack pack;
  ASSERT_TRUE(Pack::Parse(bytes, &pack, &error)) << error;
  std::vector<std::string> problems;
  EXPECT_FALSE(CheckPack(pack, &problems));
  bool named = false;
  // All problems are searched, since the same edit may be reported in more than one way, for
  // instance for the surplus of 8s.
  for (const std::string &p : problems) named = named || p.find("threshold matrix 301: matrix value 7 appears 0 times") != std::string::npos;
  EXPECT_TRUE(named) << (problems.empty() ? "no problem" : problems[0]);
  // Emptied so that a failure below prints a problem of the untouched pack and not one left from
  // the damaged one.
  problems.clear();
  EXPECT_TRUE(CheckPack(Builtin(), &problems)) << (problems.empty() ? "" : problems[0]);
}

TEST(Checker, EmptyAndTinyInputsOfEveryKindAreRefusedWithoutReadingPastThem) {
  const CheckContext context;
  // Walks the kinds by number, which needs their values to run without gaps from kFirstKind to
  // kLastKind.
  for (uint32_t k = kFirstKind; k <= kLastKind; ++k) {
    // The last input reads as a size of 255 by 255 to a check that expects size bytes, with a
    // single byte behind it, so trusting the announced size would read far past the end.
    for (const Bytes &tiny : {Bytes{}, Bytes{0xFF}, Bytes{'/', '\r'}, Bytes{255, 255, 2}}) {
      std::string error;
      const auto kind = static_cast<ResourceKind>(k);
      if (CheckResource(kind, tiny, context, &error)) {
        // An empty channel map record list (0xFF alone) is valid.
        EXPECT_TRUE(kind == ResourceKind::kChannelMap && tiny == Bytes{0xFF}) << KindName(kind);
      } else {
        // A refusal must also say why, even for input with no bytes at all.
        EXPECT_FALSE(error.empty()) << KindName(kind);
      }
    }
  }
}

// Random damage of every kind: the checkers must refuse or accept without
// reading outside the bytes (the sanitizer builds catch a stray read).
TEST(Checker, RandomlyDamagedResourcesAreReadWithinTheirBytes) {
  // A fixed seed gives the same damage in each run, so a failure can be repeated.
  uint32_t state = 7;
  auto next = [&state](uint32_t limit) {
    state = state * 1664525u + 1013904223u;
    // The low eight bits are dropped because they repeat with short periods in a generator that
    // wraps at a power of two. limit must not be 0, as it is the divisor.
    return (state >> 8) % limit;
  };
  CheckContext context;
  context.channelCount = 4;
  int refused = 0, tried = 0;
  for (const Resource &r : Builtin().resources()) {
    for (int round = 0; round < 200; ++round) {
      Bytes b = r.bytes;
      // Makes one to three edits but stops once the bytes are empty, which a cut at position 0 or
      // an erased last byte can cause; next(0) would then divide by zero.
      for (int edits = 1 + next(3); edits > 0 && !b.empty(); --edits) {
        // Drawn anew for each edit because the previous one may have changed the length; it is
        // always below the current size, so the cut in case 1 does shorten the bytes.
        const size_t at = next(static_cast<uint32_t>(b.size()));
        switch (next(4)) {
          case 0: b[at] = static_cast<uint8_t>(next(256)); break;
          case 1: b.resize(at); break;
          case 2: b.insert(b.begin() + at, static_cast<uint8_t>(next(256))); break;
          default: b.erase(b.begin() + at); break;
        }
      }
      std::string error;
      // Adds 1 for a refusal and 0 for an acceptance. Acceptance is no failure here, since an edit
      // may write back the same value or leave a resource that is still valid.
      refused += !CheckResource(r.kind, b, context, &error);
      ++tried;
    }
  }
  EXPECT_GT(refused, tried / 2);  // most random damage is caught
}

}  // namespace
}  // namespace kohalf_resources
