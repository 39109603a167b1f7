// table.cc: a color table resource filled from the inverted model.
#include "tools/profile/profile.h"

namespace kohalf_profile {

// Moves ink amounts between TableInks and the raw bytes of a color table. After a 76-byte header,
// with the axis counts n in bytes 72 to 74 and the channel count in byte 75, come 3n bytes left
// alone here, n^3 four-byte entries, n gray curve bytes and n four-byte gray entries. TableInksOf
// copies the ink parts out and FillColorTable writes them back at the same offsets, each after
// checking the layout.
bool TableInksOf(const std::vector<uint8_t> &table, TableInks *inks, std::string *error) {
  const std::vector<uint8_t> &b = table;
  if (b.size() < 76) {
    *error = "the color table is shorter than its header";
    return false;
  }
  const size_t n = b[72], channels = b[75];
  const size_t entries = n * n * n * channels;
  if (n < 2 || b[73] != n || b[74] != n || channels != 4 || b.size() < 76 + 3 * n + entries + n + n * channels) {
    *error = "the color table is not a four-ink table of equal axes";
    return false;
  }
  const size_t at = 76 + 3 * n;
  inks->entries.assign(b.begin() + at, b.begin() + at + entries);
  inks->grayBlack.assign(b.begin() + at + entries, b.begin() + at + entries + n);
  inks->grayEntryBlack.resize(n);
  for (size_t j = 0; j < n; ++j) inks->grayEntryBlack[j] = b[at + entries + n + 4 * j + 3];
  return true;
}

bool FillColorTable(const TableInks &inks, std::vector<uint8_t> *table, std::string *error) {
  std::vector<uint8_t> &b = *table;
  if (b.size() < 76) {
    *error = "the color table is shorter than its header";
    return false;
  }
  const size_t n = b[72], channels = b[75];
  const size_t entries = n * n * n * channels;
  // With n = 17 the table needs at least 76 + 51 + 19652 + 17 + 68 = 19864 bytes. A mismatch
  // returns before the first write, so the table stays as it was.
  if (b[73] != n || b[74] != n || channels != 4 || b.size() < 76 + 3 * n + entries + n + n * channels ||
      inks.entries.size() != entries || inks.grayBlack.size() != n || inks.grayEntryBlack.size() != n) {
    *error = "the color table is not a four-ink table of " + std::to_string(inks.grayBlack.size()) +
             " points per axis";
    return false;
  }
  size_t at = 76 + 3 * n;
  std::copy(inks.entries.begin(), inks.entries.end(), b.begin() + at);
  at += entries;
  std::copy(inks.grayBlack.begin(), inks.grayBlack.end(), b.begin() + at);
  at += n;
  for (size_t j = 0; j < n; ++j) {
    b[at + 4 * j] = b[at + 4 * j + 1] = b[at + 4 * j + 2] = 0;
    b[at + 4 * j + 3] = inks.grayEntryBlack[j];
  }
  return true;
}

}  // namespace kohalf_profile
