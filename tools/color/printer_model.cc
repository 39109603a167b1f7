// printer_model.cc: the printer model's text form and its colors.
#include "tools/color/printer_model.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kohalf_color {
namespace {

// Reads a printer model from 'key = value' lines and predicts the color of printed halftones from
// it. Ink combinations are indexed by a bit mask, C in bit 0 up to K in bit 3, with 0 for bare
// paper. Area shares come from real dots through CountOverprints, once its counts are divided by
// the total, or from ink coverages through DemichelAreas. MakeResponse stores each combination's
// color raised to 1/n, the areas weight those roots, and FromRoot raises the sum to n: the
// Yule-Nielsen modified Neugebauer model.
std::string Trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Succeeds only if the text holds exactly `count` numbers; on failure `out` may already be partly
// written.
bool ReadNumbers(const std::string &text, int count, double *out) {
  std::istringstream in(text);
  for (int i = 0; i < count; ++i) {
    std::string word;
    if (!(in >> word)) return false;
    char *end = nullptr;
    out[i] = std::strtod(word.c_str(), &end);
    // The whole word must be a number. Writing !(out[i] >= 0) rejects NaN along with negatives,
    // and the upper limit rejects infinity.
    if (end == word.c_str() || *end != '\0' || !(out[i] >= 0) || out[i] > 1000) return false;
  }
  std::string more;
  return !(in >> more);
}

// "CMY" -> 7; -1 for letters out of order or unknown.
int OverprintIndex(const std::string &inks) {
  static const char kLetters[] = "CMYK";
  int index = 0, next = 0;
  for (char c : inks) {
    // The search resumes after the last letter found, so one scan rejects both wrong order and
    // repeats: "MK" gives 2 + 8 = 10, while "CC" gives -1.
    int k = next;
    while (k < 4 && kLetters[k] != c) ++k;
    if (k == 4) return -1;
    index |= 1 << k;
    next = k + 1;
  }
  // Without this, an overprint line naming no inks would return 0, the index of paper.
  return inks.empty() ? -1 : index;
}

}  // namespace

bool ParsePrinterModel(const std::string &text, PrinterModel *model, std::string *error) {
  // Lines are gathered in a local model and moved to *model at the very end, so a failed parse
  // leaves the caller's model unchanged.
  PrinterModel m;
  bool seen[kOverprints] = {};
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  auto fail = [&](const std::string &what) {
    *error = "printer model line " + std::to_string(line) + ": " + what;
    return false;
  };
  while (std::getline(in, raw)) {
    ++line;
    const std::string s = Trim(raw.substr(0, raw.find('#')));
    if (s.empty()) continue;
    const size_t eq = s.find('=');
    if (eq == std::string::npos) return fail("expected 'key = value'");
    const std::string key = Trim(s.substr(0, eq)), value = Trim(s.substr(eq + 1));
    std::istringstream words(key);
    std::string word, arg, extra;
    words >> word >> arg >> extra;
    if (!extra.empty()) return fail("unknown key '" + key + "'");
    if (word == "source" && arg.empty()) {
      // Repeated source lines are allowed and joined with a space, unlike colors, which may be
      // given once.
      m.source += (m.source.empty() ? "" : " ") + value;
    } else if ((word == "paper" && arg.empty()) || word == "overprint") {
      const int index = word == "paper" ? 0 : OverprintIndex(arg);
      if (index < 0) return fail("'" + arg + "' is not a set of inks in the order CMYK");
      if (seen[index]) return fail("'" + key + "' given twice");
      double v[3];
      if (!ReadNumbers(value, 3, v)) return fail("'" + key + "' needs three numbers X Y Z, 0..1000");
      seen[index] = true;
      // The text gives colors on a scale where Y = 100 is full; the model uses Y = 1, as kD50
      // does.
      m.primary[index] = {v[0] / 100, v[1] / 100, v[2] / 100};
    } else if (word == "yule-nielsen") {
      PrinterModel::Spread spread;
      char *end = nullptr;
      const long x = std::strtol(arg.c_str(), &end, 10);
      // For "720x360" the first strtol stops at the x and the second must consume the rest; an
      // absent argument fails here because no digits were read.
      if (end == arg.c_str() || *end != 'x') return fail("'" + arg + "' is not a resolution XxY");
      const char *ys = end + 1;
      const long y = std::strtol(ys, &end, 10);
      if (end == ys || *end != '\0' || x < 1 || x > 10000 || y < 1 || y > 10000) {
        return fail("'" + arg + "' is not a resolution XxY");
      }
      double n = 0;
      if (!ReadNumbers(value, 1, &n) || n < 1 || n > 10) return fail("the factor must be a number 1..10");
      spread.x = static_cast<int>(x);
      spread.y = static_cast<int>(y);
      spread.n = n;
      m.spreads.push_back(spread);
    } else {
      return fail("unknown key '" + key + "'");
    }
  }
  // Completeness can be checked only after the last line, since colors may come in any order.
  for (int j = 0; j < kOverprints; ++j) {
    if (!seen[j]) {
      static const char kLetters[] = "CMYK";
      std::string name;
      for (int k = 0; k < 4; ++k) {
        if ((j >> k) & 1) name += kLetters[k];
      }
      *error = std::string("printer model: no ") + (j == 0 ? "paper" : "overprint " + name);
      return false;
    }
    // Paper's components are divisors in MediaRelative, so zero cannot be accepted.
    if (m.primary[j].y <= 0 || m.primary[j].x <= 0 || m.primary[j].z <= 0) {
      *error = "printer model: every color needs X, Y and Z above 0";
      return false;
    }
  }
  *model = std::move(m);
  return true;
}

bool SpreadFactor(const PrinterModel &model, int resolutionX, int resolutionY, double *n) {
  // Only an exact resolution matches, with no interpolation; the first of several equal entries
  // wins, and *n is untouched when none fits.
  for (const PrinterModel::Spread &s : model.spreads) {
    if (s.x == resolutionX && s.y == resolutionY) {
      *n = s.n;
      return true;
    }
  }
  return false;
}

// Taking the roots once here leaves only sums for each set of areas; n must not be 0, and n = 1
// makes the mixing linear.
PrintResponse MakeResponse(const PrinterModel &model, double n) {
  PrintResponse r;
  r.n = n;
  r.paper = model.primary[0];
  for (int j = 0; j < kOverprints; ++j) {
    const Xyz &p = model.primary[j];
    r.root[j][0] = ExactPow(p.x, 1 / n);
    r.root[j][1] = ExactPow(p.y, 1 / n);
    r.root[j][2] = ExactPow(p.z, 1 / n);
  }
  return r;
}

// The areas are expected as fractions adding up to 1; they are not normalized here.
void RootOfAreas(const PrintResponse &response, const double area[kOverprints], double root[3]) {
  root[0] = root[1] = root[2] = 0;
  for (int j = 0; j < kOverprints; ++j) {
    if (area[j] == 0) continue;
    for (int c = 0; c < 3; ++c) root[c] += area[j] * response.root[j][c];
  }
}

Xyz FromRoot(const PrintResponse &response, const double root[3]) {
  return {ExactPow(root[0], response.n), ExactPow(root[1], response.n), ExactPow(root[2], response.n)};
}

Xyz ColorOfAreas(const PrintResponse &response, const double area[kOverprints]) {
  double root[3];
  RootOfAreas(response, area, root);
  return FromRoot(response, root);
}

// Scales each component so that the paper itself becomes kD50.
Xyz MediaRelative(const Xyz &paper, const Xyz &xyz) {
  return {xyz.x * kD50.x / paper.x, xyz.y * kD50.y / paper.y, xyz.z * kD50.z / paper.z};
}

// Counts dots x0 up to but not including x1, adding to `counts` without clearing it, so a caller
// can accumulate rows. `planes` is 1 or 4.
void CountOverprints(const uint8_t *const rows[], int planes, int x0, int x1, int64_t counts[kOverprints]) {
  // Each combination is an AND of the planes' words or their complements,
  // counted 64 dots at a time: whole bytes 8 at a time (their order inside
  // a word does not matter to a count), the partial bytes at either end
  // one at a time.
  auto add = [&](const uint64_t w[4], uint64_t mask) {
    if (planes == 1) {
      const int black = std::popcount(w[0] & mask);
      // A single plane is black, so its dots go to index 8, K alone, and the remaining masked dots
      // to paper.
      counts[8] += black;
      counts[0] += std::popcount(mask) - black;
      return;
    }
    // The four combinations of planes 0 and 1, and of planes 2 and 3.
    const uint64_t low[4] = {~w[0] & ~w[1], w[0] & ~w[1], ~w[0] & w[1], w[0] & w[1]};
    const uint64_t high[4] = {~w[2] & ~w[3], w[2] & ~w[3], ~w[2] & w[3], w[2] & w[3]};
    for (int h = 0; h < 4; ++h) {
      // Masking one side is enough: the complements set bits outside the range, but the AND with
      // hm drops them.
      const uint64_t hm = high[h] & mask;
      // 4 * h + l rebuilds the ink mask: a dot in planes 0 and 3 has l = 1 and h = 2, index 9.
      for (int l = 0; l < 4; ++l) counts[4 * h + l] += std::popcount(low[l] & hm);
    }
  };
  uint64_t w[4] = {};  // planes past `planes` print nothing
  for (int x = x0; x < x1;) {
    const size_t at = static_cast<size_t>(x >> 3);
    // A full word is read only from a byte boundary with 64 dots left, so the copy stays within
    // the range; memcpy lifts any alignment demand on the rows.
    if ((x & 7) == 0 && x + 64 <= x1) {
      for (int k = 0; k < planes; ++k) std::memcpy(&w[k], rows[k] + at, 8);
      add(w, ~uint64_t{0});
      x += 64;
      continue;
    }
    const int first = x & 7, last = std::min(8, first + (x1 - x));  // bits first..last-1 of the byte
    // The leftmost dot is the high bit. For dots 3 to 5, 0x1F and 0xFC leave 0x1C.
    const uint64_t mask = (0xFFu >> first) & (0xFFu << (8 - last)) & 0xFFu;
    for (int k = 0; k < planes; ++k) w[k] = rows[k][at];
    add(w, mask);
    x += last - first;
  }
}

// Treats the inks' dots as independently placed, so each share is a product. Coverages C = 0.5 and
// K = 0.2 give paper 0.4, C 0.4, K 0.1 and CK 0.1. A count of 1 means black alone; otherwise four
// coverages are read.
void DemichelAreas(const double *coverage, int count, double area[kOverprints]) {
  double c[4] = {0, 0, 0, 0};
  if (count == 1) {
    c[3] = coverage[0];
  } else {
    for (int k = 0; k < 4; ++k) c[k] = coverage[k];
  }
  for (int j = 0; j < kOverprints; ++j) {
    double w = 1;
    for (int k = 0; k < 4; ++k) w *= ((j >> k) & 1) ? c[k] : 1 - c[k];
    area[j] = w;
  }
}

}  // namespace kohalf_color
