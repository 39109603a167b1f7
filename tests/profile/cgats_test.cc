// cgats_test.cc: CGATS text as measuring software writes it, the faults a
// damaged or foreign file has, and the measured target read from it.
#include "tools/profile/cgats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "gtest/gtest.h"

namespace {

using kohalf_profile::CgatsTable;
using kohalf_profile::Measurement;
using kohalf_profile::ParseCgats;

// The shape of a published characterization data set's measurement file
// (an offset print on coated paper): its head, a few of its 1617 sets and
// its end, CR LF line ends; the descriptive strings shortened.
const char kExcerpt[] =
    "CTI3\r\n"
    "\r\n"
    "KEYWORD \"DEVICE_CLASS\"\r\n"
    "DEVICE_CLASS \"OUTPUT\"\r\n"
    "KEYWORD \"COLOR_REP\"\r\n"
    "COLOR_REP \"CMYK_LAB\"\r\n"
    "\r\n"
    "DESCRIPTOR \"offset, coated paper\"\r\n"
    "CREATED    \"December 2006\"\r\n"
    "INSTRUMENTATION \"D50, 2 degree, geometry 45/0, no polarisation filter, white backing\"\r\n"
    "NUMBER_OF_FIELDS 11\r\n"
    "BEGIN_DATA_FORMAT\r\n"
    "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\r\n"
    "END_DATA_FORMAT\r\n"
    "NUMBER_OF_SETS 4\r\n"
    "BEGIN_DATA\r\n"
    "1        0     0     0     0   84.48   87.62   74.57   95.00    0.00   -2.00\r\n"
    "9        0   100     0     0   33.03   16.79   15.01   48.00   74.00   -3.00\r\n"
    "10      10     0     0     0   75.23   79.55   73.29   91.48   -2.97   -6.96\r\n"
    "1617   100   100     0    10    5.05    3.70   13.57   22.64   20.48  -42.96\r\n"
    "END_DATA\r\n";

// The text is parsed straight from memory; m.ti3 is only the name that messages carry. EXPECT does
// not stop the test, so after a failure the caller goes on with whatever the parser left in the
// table.
CgatsTable Parsed(const std::string &text) {
  CgatsTable table;
  std::string error;
  EXPECT_TRUE(ParseCgats(text, "m.ti3", &table, &error)) << error;
  return table;
}

// Returns the parser's message for text that must be refused; if the text is accepted, the failure
// is recorded and the message returned is whatever error then holds.
std::string Refusal(const std::string &text) {
  CgatsTable table;
  std::string error;
  EXPECT_FALSE(ParseCgats(text, "m.ti3", &table, &error)) << text;
  return error;
}

TEST(Cgats, ReadsAMeasurementFileOfPublishedData) {
  const CgatsTable t = Parsed(kExcerpt);
  EXPECT_EQ(t.identifier, "CTI3");
  ASSERT_EQ(t.fields.size(), 11u);
  EXPECT_EQ(t.Field("SAMPLE_ID"), 0);
  EXPECT_EQ(t.Field("LAB_B"), 10);
  // A field that the format lacks gives -1, so callers can tell it from column 0.
  EXPECT_EQ(t.Field("SPECTRAL_380"), -1);
  ASSERT_EQ(t.sets.size(), 4u);
  // Values are kept as the text in the file, not as numbers, which leaves the rounding to whoever
  // parses them later.
  EXPECT_EQ(t.sets[1][2], "100");
  EXPECT_EQ(t.sets[3][10], "-42.96");
  EXPECT_EQ(t.setLines, (std::vector<int>{17, 18, 19, 20}));
  const auto instrument = std::find_if(t.keywords.begin(), t.keywords.end(),
                                       [](const auto &k) { return k.name == "INSTRUMENTATION"; });
  // Must stop the test here, because the lines below dereference the iterator.
  ASSERT_NE(instrument, t.keywords.end());
  EXPECT_TRUE(instrument->quoted);
  EXPECT_EQ(instrument->value, "D50, 2 degree, geometry 45/0, no polarisation filter, white backing");
  // A KEYWORD line, which declares a name, is stored like any other entry, in file order.
  EXPECT_EQ(t.keywords[0].name, "KEYWORD");
  EXPECT_EQ(t.keywords[0].value, "DEVICE_CLASS");

  // The same table with LF ends, comments, fields over two lines, strings
  // among the values and a second table after the first.
  const std::string other =
      "# written by hand\n"
      "CGATS.17\n"
      "ORIGINATOR \"a \"\"quoted\"\" name\"  # a comment\n"
      "NUMBER_OF_FIELDS 3\n"
      "BEGIN_DATA_FORMAT SAMPLE_ID\n"
      "SAMPLE_NAME CMYK_C END_DATA_FORMAT\n"
      "NUMBER_OF_SETS 2\n"
      "BEGIN_DATA\n"
      "1 \"A 1\" 0\n"
      "\n"
      "# between sets\n"
      "2\t\"#2\"\t12.55  # after a set\n"
      "END_DATA\n"
      "CGATS.17\n"
      "anything at all\n";
  const CgatsTable o = Parsed(other);
  // A doubled quote inside a string stands for one quote, and the comment after the closing quote
  // is dropped.
  EXPECT_EQ(o.keywords[0].value, "a \"quoted\" name");
  EXPECT_EQ(o.fields, (std::vector<std::string>{"SAMPLE_ID", "SAMPLE_NAME", "CMYK_C"}));
  // The # in "#2" is data because it is quoted, and the space in "A 1" does not split the value.
  // Reading stops after the first table, or the loose words after the second CGATS.17 would be
  // refused.
  EXPECT_EQ(o.sets, (std::vector<std::vector<std::string>>{{"1", "A 1", "0"}, {"2", "#2", "12.55"}}));
  EXPECT_EQ(o.setLines, (std::vector<int>{9, 12}));

  // What is written reads back as it was.
  const CgatsTable again = Parsed(kohalf_profile::FormatCgats(o));
  EXPECT_EQ(again.identifier, o.identifier);
  EXPECT_EQ(again.keywords[0].value, o.keywords[0].value);
  EXPECT_EQ(again.fields, o.fields);
  // This holds only if the writer quotes again what needs it: bare, A 1 would read as two values
  // and #2 as a comment.
  EXPECT_EQ(again.sets, o.sets);
}

TEST(Cgats, FaultsNameTheLineAndWhatIsWrong) {
  const std::string head = "CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\n";
  const struct {
    std::string text, message;
  } cases[] = {
      {"", "m.ti3: empty"},
      {"SAMPLE_ID 1 2\n", "m.ti3 line 1: not a CGATS file"},
      {"\"CGATS.17\"\n", "m.ti3 line 1: not a CGATS file"},
      {head + "NUMBER_OF_SETS 2\nBEGIN_DATA\n1 2\n1\nEND_DATA\n", "m.ti3 line 9: 1 value, the format has 2 fields"},
      {head + "BEGIN_DATA\n1 2 3\nEND_DATA\n", "m.ti3 line 7: 3 values, the format has 2 fields"},
      {"CGATS.17\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\nBEGIN_DATA\nEND_DATA\n",
       "m.ti3 line 2: NUMBER_OF_FIELDS is 3, the format has 2 fields"},
      {head + "NUMBER_OF_SETS 3\nBEGIN_DATA\n1 2\n3 4\nEND_DATA\n", "m.ti3 line 6: NUMBER_OF_SETS is 3, the data holds 2 sets"},
      {head + "NUMBER_OF_SETS 1\nBEGIN_DATA\n1 2\n3 4\nEND_DATA\n", "m.ti3 line 9: more sets than NUMBER_OF_SETS (1, line 6)"},
      {head + "NUMBER_OF_SETS many\n", "m.ti3 line 6: NUMBER_OF_SETS 'many' is not a count"},
      {head + "BEGIN_DATA\n1 2\n", "m.ti3: the data has no END_DATA (the file ends at line 7)"},
      {head + "NUMBER_OF_SETS 0\n", "m.ti3: no BEGIN_DATA"},
      {"CGATS.17\nBEGIN_DATA_FORMAT\nA B\n", "m.ti3: the data format has no END_DATA_FORMAT"},
      {"CGATS.17\nBEGIN_DATA\n", "m.ti3 line 2: BEGIN_DATA before the data format"},
      {"CGATS.17\nBEGIN_DATA_FORMAT\nA B A\nEND_DATA_FORMAT\n", "m.ti3 line 3: field A is named twice"},
      {head + head.substr(9), "m.ti3 line 6: a second NUMBER_OF_FIELDS"},
      {"CGATS.17\nORIGINATOR \"unfinished\n", "m.ti3 line 2: a string without its closing quote"},
      {"CGATS.17\nORIGINATOR \"a\"b\n", "m.ti3 line 2: text straight after a closing quote"},
      {head + "BEGIN_DATA\n1 \"2\n", "m.ti3 line 7: a string without its closing quote"},
      {std::string("CGATS.17\nORIGINATOR x") + '\0' + "y\n", "m.ti3 line 2: control byte 0x00"},
      {"CGATS.17\nORIGINATOR " + std::string(70000, 'x') + "\n", "m.ti3 line 2 is longer than 65536 bytes"},
  };
  for (const auto &c : cases) {
    const std::string error = Refusal(c.text);
    // rfind with position 0 matches only at the start, so the message must begin with the expected
    // text and may go on after it. The input is cut to 200 characters to keep the 70000-character
    // case out of the log.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text.substr(0, 200) << "\n  gave: " << error;
    // The refused text contains line ends; a message must stay on one line all the same.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(Cgats, NumbersAreDecimalsAndNothingElse) {
  const struct {
    const char *text;
    double value;
  } good[] = {{"1", 1}, {"-2.00", -2}, {"+3.5", 3.5}, {".5", 0.5}, {"5.", 5}, {"1e-3", 0.001}, {"1.5E+02", 150}};
  for (const auto &c : good) {
    double v = 0;
    EXPECT_TRUE(kohalf_profile::ParseCgatsNumber(c.text, &v)) << c.text;
    // Exact equality is meant: the result has to be the double nearest to the decimal, the same
    // one the compiler gives for the literal.
    EXPECT_EQ(v, c.value) << c.text;
  }
  // strtod would take nan, inf and 0x10, and would stop quietly at the comma or the blank, so
  // these guard against a plain call to it. 1e400 is beyond the range of a double, and the last
  // exponent does not even fit in 32 bits.
  for (const char *bad : {"", "-", ".", "1.2.3", "nan", "inf", "0x10", "1e", "1e+", "1,5", "1 ", "1e400", "1e1000", "1e44444444444"}) {
    double v = 0;
    EXPECT_FALSE(kohalf_profile::ParseCgatsNumber(bad, &v)) << bad;
  }
  // A shift moves the decimal point before the one rounding: 84.48 on the
  // scale of 100 is the double nearest 0.8448, which 84.48 / 100 is not.
  double v = 0;
  ASSERT_TRUE(kohalf_profile::ParseCgatsNumber("84.48", &v, -2));
  EXPECT_EQ(v, 0.8448);
  // The written exponent and the shift add up, 1 - 2 = -1, before any rounding, so the result is
  // the same double as above.
  ASSERT_TRUE(kohalf_profile::ParseCgatsNumber("8.448e1", &v, -2));
  EXPECT_EQ(v, 0.8448);
}

TEST(Cgats, InkPercentReadsBackAsTheAmount) {
  for (int amount = 0; amount <= 255; ++amount) {
    const std::string text = kohalf_profile::InkPercent(static_cast<uint8_t>(amount));
    double percent = 0;
    ASSERT_TRUE(kohalf_profile::ParseCgatsNumber(text, &percent)) << text;
    // Amount 32 is 12.549 percent, written 12.55, and 12.55 * 2.55 = 32.0025 rounds back to 32.
    // Two decimals are enough: an error of 0.005 percent moves the amount by only about 0.013, far
    // from the half step that would change it.
    EXPECT_EQ(std::lround(percent * 2.55), amount) << text;
    EXPECT_EQ(text.size() - text.find('.'), 3u) << text;
  }
}

// Every patch of the target, its color of any lightness and of moderate
// chroma (as prints have), to the last bit of a double.
std::vector<Measurement> SyntheticTarget() {
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<Measurement> patches(kohalf_profile::kTargetPatches);
  for (int p = 0; p < kohalf_profile::kTargetPatches; ++p) {
    kohalf_profile::TargetPatch(p, patches[p].ink);
    // The scale runs from 1 down to 1e-6, spread evenly by powers of ten, so very dark colors turn
    // up as often as light ones.
    const double scale = std::pow(10.0, -6 * unit(random));
    const double y = scale * unit(random);
    // X and Z stay within 20 percent of fixed multiples of Y, which keeps the chroma moderate. The
    // braces evaluate from left to right, so the random draws have a defined order.
    patches[p].xyz = {y * 0.96422 * (0.8 + 0.4 * unit(random)), y, y * 0.82521 * (0.8 + 0.4 * unit(random))};
  }
  return patches;
}

// Sends the table through text and back before reading the target, so writer and parser are tested
// too and the line numbers in errors are those of the written text. An empty result means success.
std::string Measured(const CgatsTable &table, std::vector<Measurement> *patches) {
  std::string error;
  const CgatsTable read = Parsed(kohalf_profile::FormatCgats(table));
  return kohalf_profile::TargetMeasurements(read, "m.ti3", patches, &error) ? std::string() : error;
}

TEST(Cgats, TargetMeasurementsInAnyOrderComeBackToTheLastBit) {
  const std::vector<Measurement> made = SyntheticTarget();
  CgatsTable table = kohalf_profile::MeasurementTable(made, "synthetic");
  std::mt19937 random(11);
  // Shuffled sets show that a patch is recognized by its ink amounts and not by its place in the
  // file.
  std::shuffle(table.sets.begin(), table.sets.end(), random);
  std::vector<Measurement> read;
  ASSERT_EQ(Measured(table, &read), "");
  ASSERT_EQ(read.size(), made.size());
  for (size_t p = 0; p < made.size(); ++p) {
    ASSERT_EQ(std::memcmp(read[p].ink, made[p].ink, 4), 0) << p;
    // Exact comparison: the written decimals must carry enough digits to give back the same
    // double, down to the darkest colors.
    ASSERT_EQ(read[p].xyz.x, made[p].xyz.x) << p;
    ASSERT_EQ(read[p].xyz.y, made[p].xyz.y) << p;
    ASSERT_EQ(read[p].xyz.z, made[p].xyz.z) << p;
  }

  // Without the XYZ fields the colors come from CIELAB (six decimals).
  for (const char *field : {"XYZ_Z", "XYZ_Y", "XYZ_X"}) {
    // The column is looked up again for each field, since an erase moves the later ones. The
    // format and the sets lose the same column, or the row widths would no longer agree.
    const int column = table.Field(field);
    table.fields.erase(table.fields.begin() + column);
    for (auto &set : table.sets) set.erase(set.begin() + column);
  }
  ASSERT_EQ(Measured(table, &read), "");
  for (size_t p = 0; p < made.size(); ++p) {
    // Six decimals of CIELAB cannot carry a whole double. The absolute part of the tolerance
    // covers colors near zero, the relative part the lighter ones.
    ASSERT_NEAR(read[p].xyz.x, made[p].xyz.x, 1e-6 + 1e-5 * made[p].xyz.x) << p;
    ASSERT_NEAR(read[p].xyz.y, made[p].xyz.y, 1e-6 + 1e-5 * made[p].xyz.y) << p;
    ASSERT_NEAR(read[p].xyz.z, made[p].xyz.z, 1e-6 + 1e-5 * made[p].xyz.z) << p;
  }
}

TEST(Cgats, NodeMeasurementsAreTheTablesNodesInAnyOrder) {
  const int n = 17;
  std::vector<kohalf_color::Xyz> made(n * n * n);
  // Each of the 4913 nodes gets its own color, so a node put in the wrong place cannot pass.
  for (size_t p = 0; p < made.size(); ++p) made[p] = {0.01 + p * 1e-4, 0.02 + p * 1e-4, 0.015 + p * 1e-4};
  CgatsTable table = kohalf_profile::NodeTable(n, made, "nodes");
  // Column 0 is the sample id and 1 to 3 are red, green and blue, with blue changing fastest;
  // level 16 is 16 / 2.55 = 6.27 percent.
  EXPECT_EQ(table.sets[1][3], "6.27");  // node 1: blue at level 16
  std::mt19937 random(3);
  std::shuffle(table.sets.begin(), table.sets.end(), random);
  const CgatsTable read = Parsed(kohalf_profile::FormatCgats(table));
  std::vector<kohalf_color::Xyz> colors;
  std::string error;
  ASSERT_TRUE(kohalf_profile::NodeMeasurements(read, "n.ti3", n, &colors, &error)) << error;
  for (size_t p = 0; p < made.size(); ++p) ASSERT_TRUE(colors[p].x == made[p].x && colors[p].z == made[p].z) << p;

  // Read as the nodes of a table of another grid, or with a node off the
  // grid, they are refused.
  EXPECT_FALSE(kohalf_profile::NodeMeasurements(read, "n.ti3", 25, &colors, &error));
  // Which node is met first depends on the shuffle, so only the fixed part of the message is
  // checked.
  EXPECT_NE(error.find(" is not one of the table's nodes (25 levels"), std::string::npos) << error;
  CgatsTable off = table;
  // The sets are shuffled, so the first node, with no red, green or blue, is found by its sample
  // id. Its red is then moved to 10.00, which lies between the grid's 6.27 and 12.55.
  const auto first = std::find_if(off.sets.begin(), off.sets.end(), [](const auto &set) { return set[0] == "1"; });
  (*first)[1] = "10.00";
  EXPECT_FALSE(kohalf_profile::NodeMeasurements(Parsed(kohalf_profile::FormatCgats(off)), "n.ti3", n, &colors, &error));
  EXPECT_NE(error.find(": node R 10.00 G 0.00 B 0.00 is not one of the table's nodes"), std::string::npos) << error;
  // The iterator is still good here, as only a value inside the set was changed since it was
  // found.
  off.sets.erase(first);
  EXPECT_FALSE(kohalf_profile::NodeMeasurements(Parsed(kohalf_profile::FormatCgats(off)), "n.ti3", n, &colors, &error));
  // The whole message is compared. It names no line, because a missing node has none.
  EXPECT_EQ(error, "n.ti3: node R 0.00 G 0.00 B 0.00 of the table is not measured (1 of 4913 are missing)");
}

TEST(Cgats, TargetMeasurementsRefuseWhatIsNotTheTarget) {
  // Left unshuffled, so the cases can address a patch by its position. Cyan changes fastest: set 1
  // is C 12.55 and set 2 is C 25.10.
  const CgatsTable whole = kohalf_profile::MeasurementTable(SyntheticTarget(), "synthetic");
  // Data start at line 17 of what MeasurementTable writes: set s is on
  // line 17 + s.
  const struct {
    const char *what;
    std::function<void(CgatsTable *)> change;
    std::string message;
  } cases[] = {
      {"a patch left out", [](CgatsTable *t) { t->sets.erase(t->sets.begin() + 1); },
       "m.ti3: patch C 12.55 M 0.00 Y 0.00 K 0.00 of the target is not measured (1 of 6561 are missing)"},
      {"a patch twice", [](CgatsTable *t) { t->sets[5] = t->sets[2]; },
       "m.ti3 line 22: patch C 25.10 M 0.00 Y 0.00 K 0.00 is measured twice (also at line 19)"},
      {"a patch off the target", [](CgatsTable *t) { t->sets[3][1] = "12.00"; },
       "m.ti3 line 20: patch C 12.00 M 0.00 Y 0.00 K 0.00 is not one of the target's"},
      {"ink over 100", [](CgatsTable *t) { t->sets[4][2] = "100.5"; }, "m.ti3 line 21: CMYK_M 100.5 is outside 0..100"},
      {"negative XYZ", [](CgatsTable *t) { t->sets[4][6] = "-1"; }, "m.ti3 line 21: XYZ_Y -1 is outside 0..150"},
      {"not a number", [](CgatsTable *t) { t->sets[0][7] = "1O0"; }, "m.ti3 line 17: XYZ_Z '1O0' is not a number"},
      {"no black", [](CgatsTable *t) { t->fields[4] = "CMYK_B"; },
       "m.ti3: the data format has no CMYK_K field"},
      {"no color", [](CgatsTable *t) { t->fields[5] = "XYZ_x"; t->fields[9] = "LAB_a"; },
       "m.ti3: the data format has neither XYZ_X XYZ_Y XYZ_Z nor LAB_L LAB_A LAB_B"},
  };
  for (const auto &c : cases) {
    // Each change works on its own copy, so the cases do not add up.
    CgatsTable t = whole;
    c.change(&t);
    std::vector<Measurement> read;
    const std::string error = Measured(t, &read);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.what << "\n  gave: " << error;
    // A refusal must leave no measurements behind, even when the fault comes after many good sets.
    EXPECT_TRUE(read.empty()) << c.what;
  }
  // The published excerpt holds 10 % cyan, which the target does not.
  std::vector<Measurement> read;
  std::string error;
  EXPECT_FALSE(kohalf_profile::TargetMeasurements(Parsed(kExcerpt), "m.ti3", &read, &error));
  EXPECT_EQ(error.rfind("m.ti3 line 19: patch C 10 M 0 Y 0 K 0 is not one of the target's", 0), 0u) << error;
}

}  // namespace
