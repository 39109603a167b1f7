// binary_checks.cc: readers of the binary resources: color tables, the
// hybrid engine's identifier lists, grid definition and 16-bit matrices,
// the matrix engine's 8-bit matrices and the calibration resources.
#include <string>

#include "tools/resgen/resource_checks.h"

namespace kohalf_resources {
namespace {

// Decodes binary resources into plain structures and refuses those that break their format's
// rules. The parsers check the size before reading further, build a local result and hand it over
// only after the last check, so a failure sets *error and leaves the output as it was.
// CheckResource picks the check for a kind and drops the decoded data. The channel map and
// reference checks also use the channel count of the context, where 0 means that it is not known.
// CheckEvenSpread is a separate step on an already parsed matrix, which neither ParseMatrix nor
// CheckResource runs.
constexpr size_t kColorHeader = 76;
constexpr int kMaxGrid = 32;
constexpr int kMaxChannels = 20;

// High byte first, signed: FF 38 gives -200. The caller must have checked that at + 1 is inside
// the buffer.
int16_t BigWord(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<int16_t>(b[at] << 8 | b[at + 1]);
}

// Low byte first, signed; FF FF gives the -1 that ends an identifier list.
int16_t LittleWord(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<int16_t>(b[at] | b[at + 1] << 8);
}

std::string Size(size_t n) { return std::to_string(n) + " bytes"; }

// Strictly ascending from 0 to 255.
bool CheckAxis(const uint8_t *points, int count, const std::string &name, std::string *error) {
  // Reads both ends without a test of count, so count must be at least 1.
  if (points[0] != 0 || points[count - 1] != 255) {
    *error = name + " runs from " + std::to_string(points[0]) + " to " +
             std::to_string(points[count - 1]) + ", not from 0 to 255";
    return false;
  }
  for (int i = 1; i < count; ++i) {
    // Equal neighbours fail as well as falling ones.
    if (points[i] <= points[i - 1]) {
      *error = name + " is not ascending at point " + std::to_string(i) + " (" +
               std::to_string(points[i]) + " after " + std::to_string(points[i - 1]) + ")";
      return false;
    }
  }
  return true;
}

// Reads the two size bytes of a matrix engine matrix (255 means 256).
int MatrixSide(uint8_t b) { return b == 255 ? 256 : b; }

}  // namespace

// After the 76-byte header come three axes of n points, the n x n x n grid with one byte per
// channel, n gray black values and n gray entries of one byte per channel. The header is decoded
// first, then the counts are checked, and only then is anything behind the header read.
bool ParseColorTable(const std::vector<uint8_t> &b, ColorTableInfo *info, std::string *error) {
  if (b.size() < kColorHeader) {
    *error = "color table of " + Size(b.size()) + " is shorter than its 76-byte header";
    return false;
  }
  ColorTableInfo t;
  t.grayAxisFlag = b[15];
  t.lutKind = b[24];
  for (int k = 0; k < 3; ++k) {
    t.dominantCut[k] = b[32 + k];
    // Shifts, boost and floors are signed bytes: F6 means -10. The cuts above stay unsigned.
    t.hueShift[k] = static_cast<int8_t>(b[36 + k]);
    t.floorCut[k] = static_cast<int8_t>(b[42 + k]);
  }
  t.saturationBoost = static_cast<int8_t>(b[39]);
  // Words in this header are big-endian, unlike those of the identifier list, grid and hybrid
  // matrix.
  for (int k = 0; k < 5; ++k) t.toneWords[k] = BigWord(b, 48 + 2 * k);
  for (int k = 0; k < 4; ++k) t.engineWords[k] = BigWord(b, 64 + 2 * k);
  const int n = b[72];
  t.gridCount = n;
  t.channelCount = b[75];
  if (b[73] != n || b[74] != n) {
    *error = "grid counts " + std::to_string(n) + ", " + std::to_string(b[73]) + ", " +
             std::to_string(b[74]) + " differ (all three axes use the first)";
    return false;
  }
  // Bounding n and the channel count before multiplying keeps the grid at 32 x 32 x 32 x 20 =
  // 655360 bytes at most, so the size sum below cannot overflow.
  if (n < 2 || n > kMaxGrid) {
    *error = "grid count " + std::to_string(n) + " is outside 2..32";
    return false;
  }
  if (t.channelCount < 1 || t.channelCount > kMaxChannels) {
    *error = "channel count " + std::to_string(t.channelCount) + " is outside 1..20";
    return false;
  }
  if (t.lutKind > 3) {
    *error = "table kind " + std::to_string(t.lutKind) + " is not 0, 1, 2 or 3";
    return false;
  }
  const size_t entries = static_cast<size_t>(n) * n * n * t.channelCount;
  // For 17 points and 4 channels: 76 + 51 + 19652 + 17 + 68 = 19864 bytes.
  const size_t expected = kColorHeader + 3 * n + entries + n + static_cast<size_t>(n) * t.channelCount;
  if (b.size() != expected) {
    *error = "color table of " + Size(b.size()) + " where its counts (" + std::to_string(n) +
             " points, " + std::to_string(t.channelCount) + " channels) give " + Size(expected);
    return false;
  }
  for (int a = 0; a < 3; ++a) {
    // The exact size match above is what keeps these pointers inside the buffer.
    const uint8_t *points = &b[kColorHeader + a * n];
    if (!CheckAxis(points, n, "axis " + std::to_string(a + 1), error)) return false;
    t.axis[a].assign(points, points + n);
  }
  if (t.toneWords[0] < 1 || t.toneWords[1] < 1) {
    *error = "tone words " + std::to_string(t.toneWords[0]) + ", " +
             std::to_string(t.toneWords[1]) + ": the ink correction percentages must be at least 1";
    return false;
  }
  // Offsets count from the start of the resource, header included: 127, 19779 and 19796 for 17
  // points and 4 channels.
  t.gridOffset = kColorHeader + 3 * n;
  t.grayBlackOffset = t.gridOffset + entries;
  t.grayEntryOffset = t.grayBlackOffset + n;
  *info = std::move(t);
  return true;
}

// Reads 16-bit words until -1; the loop has no other successful exit.
bool ParseIdList(const std::vector<uint8_t> &b, std::vector<int32_t> *ids, std::string *error) {
  std::vector<int32_t> out;
  for (size_t at = 0;; at += 2) {
    // Tested before the read, so an empty list, or one cut in the middle of a word, ends here.
    if (at + 2 > b.size()) {
      *error = "identifier list of " + Size(b.size()) + " has no -1 at its end";
      return false;
    }
    const int16_t id = LittleWord(b, at);
    if (id == -1) {
      // The -1 must be the last word; even a single stray byte behind it is refused.
      if (at + 2 != b.size()) {
        *error = "identifier list has " + Size(b.size() - at - 2) + " after its -1";
        return false;
      }
      break;
    }
    // This comes after the test for -1, so exactly 15 identifiers followed by the end mark still
    // pass.
    if (out.size() == 15) {
      *error = "identifier list has more than 15 identifiers before its -1";
      return false;
    }
    // -1 has been handled above, so this catches the other negative values.
    if (id < 0) {
      *error = "identifier " + std::to_string(out.size()) + " is negative (" +
               std::to_string(id) + ")";
      return false;
    }
    out.push_back(id);
  }
  if (out.size() < 2) {
    *error = "identifier list names " + std::to_string(out.size()) +
             " resources; a grid and at least one matrix are needed";
    return false;
  }
  *ids = std::move(out);
  return true;
}

bool ParseGrid(const std::vector<uint8_t> &b, std::vector<uint8_t> *points, std::string *error) {
  if (b.size() != 34) {
    *error = "grid definition of " + Size(b.size()) + ", 34 expected (count and 32 points)";
    return false;
  }
  // The cast to unsigned makes the message show FF FF as 65535 instead of -1.
  const int count = static_cast<uint16_t>(LittleWord(b, 0));
  if (count != 32) {
    *error = "grid definition count is " + std::to_string(count) + ", must be 32";
    return false;
  }
  // The points start behind the two count bytes; the size check guarantees that all 32 are there.
  if (!CheckAxis(&b[2], 32, "grid", error)) return false;
  points->assign(b.begin() + 2, b.end());
  return true;
}

// The header gives width, height and element size in its first three bytes; the fourth is not
// looked at. A matrix that passes holds each value from 0 to cells - 1 exactly once.
bool ParseHybridMatrix(const std::vector<uint8_t> &b, MatrixInfo *m, std::string *error) {
  if (b.size() < 4) {
    *error = "threshold matrix of " + Size(b.size()) + " is shorter than its 4-byte header";
    return false;
  }
  const int w = b[0], h = b[1];
  // w & (w - 1) clears the lowest set bit, leaving 0 for a power of two: 64 & 63 is 0, but 48 & 47
  // is 32. Zero would pass that test, so it is refused separately.
  if (w == 0 || (w & (w - 1)) != 0) {
    *error = "matrix width " + std::to_string(w) + " is not a power of two";
    return false;
  }
  if (h == 0) {
    *error = "matrix height is 0";
    return false;
  }
  if (b[2] != 2) {
    *error = "matrix element size " + std::to_string(b[2]) + ", must be 2";
    return false;
  }
  // The width is at most 128 here and the height at most 255, so there are at most 32640 cells and
  // each valid value fits a positive 16-bit word.
  const size_t cells = static_cast<size_t>(w) * h;
  if (cells < 256) {
    *error = "matrix of " + std::to_string(cells) + " cells: at least 256 are needed "
             "(the dot thresholds scale by cells / 256)";
    return false;
  }
  if (b.size() != 4 + 2 * cells) {
    *error = "threshold matrix of " + Size(b.size()) + " where " + std::to_string(w) + "x" +
             std::to_string(h) + " gives " + Size(4 + 2 * cells);
    return false;
  }
  MatrixInfo out{w, h, std::vector<int32_t>(cells)};
  // Maps a value to the cell where it was first seen, -1 for not yet. With as many cells as
  // values, a matrix without duplicates has no gaps either, so no second pass is needed.
  std::vector<int32_t> seenAt(cells, -1);
  for (size_t i = 0; i < cells; ++i) {
    const int32_t v = LittleWord(b, 4 + 2 * i);
    const std::string at = " at row " + std::to_string(i / w) + ", column " + std::to_string(i % w);
    // Must come before seenAt[v], which v indexes.
    if (v < 0 || static_cast<size_t>(v) >= cells) {
      *error = "matrix value " + std::to_string(v) + at + " is outside 0.." +
               std::to_string(cells - 1);
      return false;
    }
    if (seenAt[v] >= 0) {
      *error = "matrix value " + std::to_string(v) + at + " appears twice (also at row " +
               std::to_string(seenAt[v] / w) + ", column " + std::to_string(seenAt[v] % w) + ")";
      return false;
    }
    seenAt[v] = static_cast<int32_t>(i);
    out.values[i] = v;
  }
  *m = std::move(out);
  return true;
}

bool CheckEvenSpread(const MatrixInfo &m, std::string *error) {
  // A screen of at least 255 cells must give every level its share of the
  // cells, or the tone steps between neighbouring levels become uneven.
  const size_t cells = m.values.size();
  // With fewer than 255 cells some level would have none, so small screens pass unchecked.
  if (cells < 255) return true;
  std::vector<size_t> histogram(256, 0);
  // The mask keeps the index inside the 256 counters whatever the matrix holds.
  for (int32_t v : m.values) ++histogram[v & 0xFF];
  // The share rounded down and up: 256 cells allow 1 or 2 of each level, 16384 cells allow 64 or
  // 65. When 255 divides the cell count both are equal and one number is accepted.
  const size_t low = cells / 255, high = (cells + 254) / 255;
  // Level 0 is left out because ParseMatrix refuses it; the share is over 255 levels.
  for (int v = 1; v <= 255; ++v) {
    if (histogram[v] < low || histogram[v] > high) {
      *error = "matrix value " + std::to_string(v) + " appears " + std::to_string(histogram[v]) + " times, " +
               std::to_string(low) + (low == high ? "" : " or " + std::to_string(high)) +
               " expected for an even spread";
      return false;
    }
  }
  return true;
}

// Two size bytes, then one byte per cell, row by row. Accepted values are 1..255 and may repeat,
// unlike those of a hybrid matrix.
bool ParseMatrix(const std::vector<uint8_t> &b, MatrixInfo *m, std::string *error) {
  if (b.size() < 2) {
    *error = "matrix of " + Size(b.size()) + " is shorter than its 2 size bytes";
    return false;
  }
  if (b[0] == 0 || b[1] == 0) {
    *error = "matrix size " + std::to_string(b[0]) + "x" + std::to_string(b[1]) +
             ": a size byte is 0";
    return false;
  }
  // A side of 256 does not fit a byte, so 255 stands for it and a side of 255 cannot be expressed.
  // The size check and its message use the decoded sides.
  const int w = MatrixSide(b[0]), h = MatrixSide(b[1]);
  const size_t cells = static_cast<size_t>(w) * h;
  if (b.size() != 2 + cells) {
    *error = "matrix of " + Size(b.size()) + " where " + std::to_string(w) + "x" +
             std::to_string(h) + " gives " + Size(2 + cells);
    return false;
  }
  MatrixInfo out{w, h, std::vector<int32_t>(cells)};
  std::vector<size_t> histogram(256, 0);
  for (size_t i = 0; i < cells; ++i) {
    out.values[i] = b[2 + i];
    if (b[2 + i] == 0) {
      *error = "matrix holds 0 at row " + std::to_string(i / w) + ", column " +
               std::to_string(i % w) + " (every amount reaches it: a dot where no ink is asked)";
      return false;
    }
    ++histogram[b[2 + i]];
  }
  *m = std::move(out);
  return true;
}

// A record is one leading byte, then the output of each channel in turn, then 0xFE; 0xFF ends the
// map. With 4 channels, 05 00 01 02 03 FE FF is one record that sends each channel to its own
// number. The leading byte is stored but not checked.
bool ParseChannelMap(const std::vector<uint8_t> &b, const CheckContext &context,
                     std::vector<std::vector<uint8_t>> *records, std::string *error) {
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  for (;;) {
    if (at >= b.size()) {
      *error = "channel map has no 0xFF at its end";
      return false;
    }
    // Looked for only where a record would start, so a map of just 0xFF passes with no records.
    if (b[at] == 0xFF) break;
    std::vector<uint8_t> record;
    while (at < b.size() && b[at] != 0xFE && b[at] != 0xFF) record.push_back(b[at++]);
    const std::string name = "channel map record " + std::to_string(out.size());
    // The scan also stops at 0xFF or at the end of the data; both mean that the record was cut
    // short.
    if (at >= b.size() || b[at] != 0xFE) {
      *error = name + " is not ended by 0xFE";
      return false;
    }
    ++at;
    if (record.empty() || record.size() > 20) {
      *error = name + " has " + std::to_string(record.size()) + " bytes, 1..20 expected";
      return false;
    }
    // The leading byte is not a channel.
    const size_t channels = record.size() - 1;
    const int c = context.channelCount;
    if (c > 0 && channels < static_cast<size_t>(c)) {
      *error = name + " maps " + std::to_string(channels) + " channels, the tables have " +
               std::to_string(c);
      return false;
    }
    // Outputs must be distinct and below the limit. When the channel count is known, the record
    // has at least that many entries, so one that passes has exactly that many and is a
    // permutation of the channels.
    for (size_t k = 1; k < record.size(); ++k) {
      const int limit = c > 0 ? c : 20;
      if (record[k] >= limit) {
        *error = name + " sends channel " + std::to_string(k - 1) + " to " +
                 std::to_string(record[k]) + ", not below " + std::to_string(limit);
        return false;
      }
      // Comparing all pairs is cheap, as a record has at most 20 bytes.
      for (size_t j = 1; j < k; ++j) {
        if (record[j] == record[k]) {
          *error = name + " sends two channels to output " + std::to_string(record[k]) +
                   " (another output would get no curve)";
          return false;
        }
      }
    }
    out.push_back(std::move(record));
  }
  if (at + 1 != b.size()) {
    *error = "channel map has " + Size(b.size() - at - 1) + " after its 0xFF";
    return false;
  }
  *records = std::move(out);
  return true;
}

bool CheckReference(const std::vector<uint8_t> &b, const CheckContext &context,
                    std::string *error) {
  const size_t c = context.channelCount;
  // With a known channel count the size must match it exactly; otherwise any size the format
  // allows will do.
  if (c > 0 ? b.size() != c : (b.empty() || b.size() > 20)) {
    *error = "reference values: " + Size(b.size()) +
             (c > 0 ? ", one per channel (" + std::to_string(c) + ") expected" : ", 1..20 expected");
    return false;
  }
  for (size_t k = 0; k < b.size(); ++k) {
    if (b[k] < 30 || b[k] > 70) {
      *error = "reference value " + std::to_string(b[k]) + " of channel " + std::to_string(k) +
               " is outside the measurable 30..70";
      return false;
    }
  }
  return true;
}

// Curve k occupies bytes k * 256 to k * 256 + 255, indexed by the input amount. Flat stretches are
// allowed, falls are not.
bool CheckCurves(const std::vector<uint8_t> &b, std::string *error) {
  if (b.size() != 21 * 256) {
    *error = "curves resource of " + Size(b.size()) + ", 5376 expected (21 curves of 256)";
    return false;
  }
  for (int k = 0; k < 21; ++k) {
    for (int v = 0; v < 256; ++v) {
      const uint8_t out = b[k * 256 + v];
      if (k == 10 && out != v) {
        *error = "curve 10 maps " + std::to_string(v) + " to " + std::to_string(out) +
                 "; it is the identity (for channels that need no correction)";
        return false;
      }
      // The test v > 0 keeps the comparison within one curve; without it, curve 0 would read
      // before the buffer and later curves would compare with the end of the one before.
      if (v > 0 && out < b[k * 256 + v - 1]) {
        *error = "curve " + std::to_string(k) + " falls at " + std::to_string(v) +
                 " (a correction must keep the order of amounts)";
        return false;
      }
    }
  }
  return true;
}

// Only success or the error text comes back. The context matters to the channel map and the
// reference values alone.
bool CheckResource(ResourceKind kind, const std::vector<uint8_t> &bytes,
                   const CheckContext &context, std::string *error) {
  // Each case returns, so a number cast to a kind that has no case reaches the error below.
  switch (kind) {
    case ResourceKind::kSelection: {
      SelectionTable t;
      return ParseSelectionTable(bytes, &t, error);
    }
    case ResourceKind::kColorTable: {
      ColorTableInfo t;
      return ParseColorTable(bytes, &t, error);
    }
    case ResourceKind::kChannelMap: {
      std::vector<std::vector<uint8_t>> r;
      return ParseChannelMap(bytes, context, &r, error);
    }
    case ResourceKind::kReference:
      return CheckReference(bytes, context, error);
    case ResourceKind::kCurves:
      return CheckCurves(bytes, error);
    case ResourceKind::kIdList: {
      std::vector<int32_t> ids;
      return ParseIdList(bytes, &ids, error);
    }
    case ResourceKind::kGrid: {
      std::vector<uint8_t> points;
      return ParseGrid(bytes, &points, error);
    }
    case ResourceKind::kHybridMatrix: {
      MatrixInfo m;
      return ParseHybridMatrix(bytes, &m, error);
    }
    case ResourceKind::kScreenTable: {
      ScreenTable t;
      return ParseScreenTable(bytes, &t, error);
    }
    case ResourceKind::kMatrix: {
      MatrixInfo m;
      return ParseMatrix(bytes, &m, error);
    }
  }
  *error = "unknown resource kind " + std::to_string(static_cast<uint32_t>(kind));
  return false;
}

}  // namespace kohalf_resources
