// resource_set.cc: building the resource set from resources.txt and the
// text files it names.
#include "tools/resgen/resource_set.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <atomic>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/color/printer_model.h"
#include "tools/profile/profile.h"
#include "tools/resgen/color_model.h"
#include "tools/resgen/void_and_cluster.h"

namespace kohalf_resources {
namespace {

const char kIndexFile[] = "resources.txt";
const char kPrinterModelFile[] = "printer-model.txt";

// A color table made through its job (the `profile` key): the job, and how
// its forward model is inverted.
struct ProfileRequest {
  size_t resource = 0;  // index in the set
  int line = 0;
  kohalf_profile::Job job;
  kohalf_profile::InversionRules rules;
};

// Values stay as text until a builder asks for them, because their type and range depend on the
// section's kind. The line is kept for messages.
struct Entry {
  std::string key;
  std::vector<std::string> values;
  int line = 0;
  bool used = false;
};

struct Section {
  ResourceKind kind{};
  int32_t id = 0;
  int line = 0;
  std::vector<Entry> entries;
};

std::string Where(int line) { return std::string(kIndexFile) + " line " + std::to_string(line); }

// The keys of one section, read by the builders; the first fault is kept.
class Keys {
 public:
  // Borrows the section and sets the used marks in it, so the section must be modifiable and
  // outlive this object.
  explicit Keys(Section *s) : s_(s) {}
  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }

  // Returns the first entry with this key and marks only that one. A second 'size' line in a
  // section stays unmarked, and Finish then reports it as unknown.
  Entry *Find(const std::string &key, bool required) {
    for (Entry &e : s_->entries) {
      if (e.key == key) {
        e.used = true;
        return &e;
      }
    }
    if (required) Fail(s_->line, "missing key '" + key + "'");
    return nullptr;
  }

  // `count` integers in [low, high]; absent and not required: left as is.
  void Ints(const std::string &key, int count, int *out, int low, int high, bool required = false) {
    Entry *e = Find(key, required);
    if (e == nullptr) return;
    // The count is checked before anything is written, so out needs room for exactly count values.
    // A fault in a later value leaves the earlier ones already stored, so callers must look at
    // ok() before using them.
    if (static_cast<int>(e->values.size()) != count) {
      return Fail(e->line, "'" + key + "' takes " + std::to_string(count) + " values");
    }
    for (int i = 0; i < count; ++i) {
      char *end = nullptr;
      const long v = std::strtol(e->values[i].c_str(), &end, 10);
      // A value is a non-empty word, so testing where strtol stopped is enough to refuse text such
      // as '12x'.
      if (*end != '\0' || v < low || v > high) {
        return Fail(e->line, "'" + key + "' value '" + e->values[i] + "' is not an integer in " +
                                 std::to_string(low) + ".." + std::to_string(high));
      }
      out[i] = static_cast<int>(v);
    }
  }

  void Real(const std::string &key, double *out, double low, double high) {
    Entry *e = Find(key, false);
    if (e == nullptr) return;
    char *end = nullptr;
    const double v = e->values.size() == 1 ? std::strtod(e->values[0].c_str(), &end) : NAN;
    // With a wrong number of values strtod is not called and end stays null. The range test is
    // written in the negative so that the text 'nan', which strtod accepts, fails it too.
    if (end == nullptr || *end != '\0' || !(v >= low && v <= high)) {
      return Fail(e->line, "'" + key + "' is not one number in " + std::to_string(low) + ".." +
                               std::to_string(high));
    }
    *out = v;
  }

  // Every entry must have been read by the builder.
  void Finish() {
    for (const Entry &e : s_->entries) {
      if (!e.used && ok()) Fail(e.line, "unknown key '" + e.key + "'");
    }
  }

  // Records a fault without leaving the builder, and later faults do not replace it. Builders go
  // on with default values unless they test ok() themselves.
  void Fail(int line, const std::string &what) {
    if (ok()) {
      error_ = Where(line) + ": [" + KindName(s_->kind) + " " + std::to_string(s_->id) + "]: " + what;
    }
  }

  Section *section() { return s_; }

 private:
  Section *s_;
  std::string error_;
};

bool ParseIndex(const std::string &text, std::vector<Section> *sections, std::string *error) {
  std::istringstream in(text);
  std::string raw;
  for (int line = 1; std::getline(in, raw); ++line) {
    const size_t hash = raw.find('#');
    // A '#' cuts the line wherever it stands, even inside a value. Without one, find returns npos
    // and the whole line is kept.
    std::string s = raw.substr(0, hash);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    std::istringstream words(s);
    std::string first;
    if (!(words >> first)) continue;
    if (first[0] == '[') {
      std::string kind = first.substr(1), id;
      // The identifier must be its own word with the bracket attached: '[matrix 301]' gives
      // '301]', while '[matrix 301 ]' gives '301' and is refused.
      if (!(words >> id) || id.back() != ']') {
        *error = Where(line) + ": a section starts as [KIND ID]";
        return false;
      }
      id.pop_back();
      Section section;
      char *end = nullptr;
      section.id = static_cast<int32_t>(std::strtol(id.c_str(), &end, 10));
      // For '[matrix ]' the identifier is empty and strtol stops at the terminating zero as if all
      // were well, so emptiness needs its own test.
      if (!KindFromName(kind, &section.kind) || *end != '\0' || id.empty()) {
        *error = Where(line) + ": unknown kind '" + kind + "' or bad id '" + id + "'";
        return false;
      }
      section.line = line;
      sections->push_back(std::move(section));
      continue;
    }
    std::string equals;
    // The equals sign must stand alone: in 'size=64 64' the first word is 'size=64' and the second
    // is '64', so the line is refused.
    if (sections->empty() || !(words >> equals) || equals != "=") {
      *error = Where(line) + ": expected 'key = value ...' inside a section";
      return false;
    }
    Entry entry{first, {}, line};
    for (std::string v; words >> v;) entry.values.push_back(v);
    sections->back().entries.push_back(std::move(entry));
  }
  return true;
}

bool ReadText(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
  return ReadFileBytes(path, kMaxPackBytes, "resource source", bytes, error);
}

// Low byte first. Negative values come out in two's complement, so -1 becomes FF FF and 300
// becomes 2C 01.
void PutLittle16(std::vector<uint8_t> *b, int v) {
  b->push_back(static_cast<uint8_t>(v & 0xFF));
  b->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Reads the keys both matrix kinds share; maxSide is the caller's limit for each side. After a
// fault the result holds defaults, so callers test ok() before they build from it.
BlueNoiseParams NoiseParams(Keys *keys, int maxSide) {
  BlueNoiseParams p;
  int size[2] = {64, 64}, seed = 1;
  double step[2] = {1, 1};
  keys->Ints("size", 2, size, 1, maxSide, true);
  keys->Ints("seed", 1, &seed, 0, 2147483647, true);
  keys->Real("sigma", &p.sigma, 0.5, 8);
  if (Entry *e = keys->Find("step", false)) {
    for (size_t i = 0; i < e->values.size() && i < 2; ++i) {
      char *end = nullptr;
      step[i] = std::strtod(e->values[i].c_str(), &end);
      // A word that is not a number becomes 0, which the test for positive steps below then
      // refuses.
      if (*end != '\0') step[i] = 0;
    }
    if (e->values.size() != 2 || !(step[0] > 0 && step[1] > 0)) {
      keys->Fail(e->line, "'step' takes two positive numbers, x and y");
    }
  }
  p.width = size[0];
  p.height = size[1];
  p.seed = static_cast<uint64_t>(seed);
  p.stepX = step[0];
  p.stepY = step[1];
  return p;
}

std::vector<uint8_t> BuildHybridMatrix(Keys *keys) {
  BlueNoiseParams p = NoiseParams(keys, 128);
  if (!keys->ok()) return {};
  if ((p.width & (p.width - 1)) != 0) keys->Fail(keys->section()->line, "width must be a power of two");
  if (p.width * p.height < 256) keys->Fail(keys->section()->line, "at least 256 cells");
  if (!keys->ok()) return {};
  std::vector<uint8_t> b = {static_cast<uint8_t>(p.width), static_cast<uint8_t>(p.height), 2, 0};
  // The layouts of the low byte's halves and of the variant bit: see
  // BlueNoiseParams.
  static const std::pair<const char *, ModulationLayout> kLayouts[] = {
      {"columns", ModulationLayout::kColumns},
      {"column-pairs", ModulationLayout::kColumnPairs},
      {"rows", ModulationLayout::kRows},
      {"checkerboard", ModulationLayout::kCheckerboard}};
  auto layoutOf = [&](const char *key, ModulationLayout *out) {
    Entry *e = keys->Find(key, false);
    if (e == nullptr) return false;
    for (const auto &[name, layout] : kLayouts) {
      if (e->values.size() == 1 && e->values[0] == name) *out = layout;
    }
    if (*out == ModulationLayout::kNone) {
      keys->Fail(e->line, std::string("'") + key + "' takes columns, column-pairs, rows or checkerboard");
    }
    return true;
  };
  const bool modulated = layoutOf("modulation", &p.layout);
  const bool variant = layoutOf("variant", &p.variantLayout);
  if (variant && !modulated) keys->Fail(keys->section()->line, "'variant' needs 'modulation'");
  if (modulated && keys->ok()) {
    // Every run of 256 ranks is whole and its halves (quarters, with a
    // variant layout) fill classes of cells of the same size exactly.
    std::vector<int> count(4, 0);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const int variantClass = variant ? CellClass(p.variantLayout, x, y) : 0;
        ++count[CellClass(p.layout, x, y) + 2 * variantClass];
      }
    }
    const int classes = variant ? 4 : 2;
    bool even = (p.width * p.height) % 256 == 0;
    for (int c = 0; c < classes; ++c) even = even && count[c] == p.width * p.height / classes;
    if (!even) {
      keys->Fail(keys->Find("modulation", false)->line,
                 "'modulation' needs a multiple of 256 cells split evenly by its layouts");
    }
  }
  if (!keys->ok()) return {};
  for (int32_t rank : BlueNoiseRanks(p)) PutLittle16(&b, rank);
  return b;
}

// "diffusion 720x720" and friends: the job a table is made through.
bool ParseProfileJob(const Entry &e, kohalf_profile::Job *job) {
  if (e.values.size() != 2) return false;
  static const int kPairs[][2] = {{360, 360}, {720, 720}, {1440, 720}, {720, 360}, {360, 720}};
  for (const auto &pair : kPairs) {
    if (e.values[1] == std::to_string(pair[0]) + "x" + std::to_string(pair[1])) {
      return kohalf_profile::MakeJob(e.values[0], pair[0], pair[1], job);
    }
  }
  return false;
}

// The coverage the matrix engine's black-only kernel must print at
// darkness d (255 - level) for the print's lightness to follow the
// source's, scaled from paper to full black, at dot growth n.
double BlackCoverage(const kohalf_color::PrinterModel &printer, double n, int d) {
  const kohalf_color::PrintResponse response = kohalf_color::MakeResponse(printer, n);
  auto lightness = [&](double c) {
    double area[kohalf_color::kOverprints] = {};
    area[0] = 1 - c;
    area[8] = c;
    return kohalf_color::XyzToLab(kohalf_color::MediaRelative(response.paper, kohalf_color::ColorOfAreas(response, area))).l;
  };
  const double darkest = lightness(1);
  const int level = 255 - d;
  const double source = kohalf_color::XyzToLab(kohalf_color::SrgbToXyzD50(level, level, level)).l;
  const double target = darkest + (100 - darkest) * source / 100;
  double lo = 0, hi = 1;
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2;
    (lightness(mid) > target ? lo : hi) = mid;
  }
  return hi;
}

// Thresholds 1..255 spread evenly over the ranks: never 0, which every
// amount (even none) would reach. With `tone = black XxY` they follow the
// black-only kernel's tone instead (that kernel prints a level as it comes,
// without a table): the cells in rank order get the darkness at which the
// printer model says that share of black must print.
std::vector<uint8_t> BuildMatrix(Keys *keys, const kohalf_color::PrinterModel *printer) {
  double toneN = 0;
  if (Entry *e = keys->Find("tone", false)) {
    kohalf_profile::Job job;
    // The resolution, read the way a profiled table's job is.
    Entry asJob = *e;
    if (e->values.size() == 2 && e->values[0] == "black") asJob.values = {"diffusion", e->values[1]};
    if (e->values.size() != 2 || e->values[0] != "black" || !ParseProfileJob(asJob, &job)) {
      keys->Fail(e->line, "'tone' takes black and a resolution (720x720, ...)");
    } else if (printer == nullptr || !kohalf_color::SpreadFactor(*printer, job.resolutionX, job.resolutionY, &toneN)) {
      keys->Fail(e->line, "'tone' needs printer-model.txt with the dot growth of that resolution");
    }
  }
  const BlueNoiseParams p = NoiseParams(keys, 256);
  if (p.width == 255 || p.height == 255) {
    keys->Fail(keys->section()->line, "a side of 255 cannot be stored (the size byte 255 means 256)");
  }
  if (!keys->ok()) return {};
  const size_t cells = static_cast<size_t>(p.width) * p.height;
  std::vector<uint8_t> b = {static_cast<uint8_t>(p.width == 256 ? 255 : p.width),
                            static_cast<uint8_t>(p.height == 256 ? 255 : p.height)};
  if (toneN > 0) {
    double coverage[256];
    for (int d = 0; d < 256; ++d) coverage[d] = BlackCoverage(*printer, toneN, d);
    for (int32_t rank : BlueNoiseRanks(p)) {
      const double share = (rank + 0.5) / static_cast<double>(cells);
      int d = 1;
      while (d < 255 && coverage[d] < share) ++d;
      b.push_back(static_cast<uint8_t>(d));
    }
    return b;
  }
  for (int32_t rank : BlueNoiseRanks(p)) {
    b.push_back(static_cast<uint8_t>(1 + static_cast<size_t>(rank) * 255 / cells));
  }
  return b;
}

std::vector<uint8_t> BuildColor(Keys *keys, std::vector<ProfileRequest> *requests, size_t index) {
  ColorTableParams p;
  keys->Ints("gridPoints", 1, &p.gridCount, 2, 32, true);
  keys->Ints("lutKind", 1, &p.lutKind, 0, 3);
  keys->Ints("grayAxisFlag", 1, &p.grayAxisFlag, 0, 255);
  keys->Ints("toneWords", 5, p.toneWords, -32768, 32767, true);
  keys->Ints("engineWords", 4, p.engineWords, -32768, 32767, true);
  keys->Ints("dominantCut", 3, p.dominantCut, 0, 255);
  keys->Ints("hueShift", 3, p.hueShift, -128, 127);
  keys->Ints("saturationBoost", 1, &p.saturationBoost, -128, 127);
  keys->Ints("floorCut", 3, p.floorCut, -128, 127);
  keys->Find("note", false);
  if (Entry *e = keys->Find("profile", false)) {
    ProfileRequest r;
    r.resource = index;
    r.line = e->line;
    if (!ParseProfileJob(*e, &r.job)) {
      keys->Fail(e->line, "'profile' takes an engine (diffusion, screen, matrix) and a resolution (720x720, ...)");
    }
    keys->Real("totalInk", &r.rules.totalInk, 1, 4);
    keys->Real("blackStart", &r.rules.blackStart, 0, 0.95);
    keys->Real("blackChroma", &r.rules.blackChroma, 1, 200);
    keys->Real("blackWidth", &r.rules.blackWidth, 0, 1);
    requests->push_back(r);
  } else {
    keys->Real("blackStart", &p.model.blackStart, 0, 0.95);
    keys->Real("blackSoft", &p.model.blackSoft, 0, 1);
    keys->Real("underColor", &p.model.underColor, 0, 1);
    keys->Real("inkLimit", &p.model.inkLimit, 1, 4);
    keys->Real("lighten", &p.model.lighten, -1, 1);
  }
  // A profiled table starts from the model's entries; the builder replaces them.
  return keys->ok() ? BuildColorTable(p) : std::vector<uint8_t>();
}

std::vector<uint8_t> BuildIdList(Keys *keys) {
  Entry *e = keys->Find("ids", true);
  std::vector<uint8_t> b;
  if (e == nullptr) return b;
  std::vector<int> ids(e->values.size());
  // The count comes from the entry itself, so this call only checks the values. The limit of 32767
  // keeps an identifier from being mistaken for the -1 that ends the list: identifier 5 alone
  // gives 05 00 FF FF.
  keys->Ints("ids", static_cast<int>(ids.size()), ids.data(), 0, 32767);
  for (int id : ids) PutLittle16(&b, id);
  PutLittle16(&b, -1);
  return b;
}

std::vector<uint8_t> BuildGrid(Keys *keys) {
  int points = 32;
  // Only 32 is accepted. The variable starts at 32 as well, so EvenLevels gets a usable count even
  // after a fault.
  keys->Ints("points", 1, &points, 32, 32, true);
  std::vector<uint8_t> b;
  PutLittle16(&b, points);
  for (uint8_t v : EvenLevels(points)) b.push_back(v);
  return b;
}

// Curve k = 0..20: x + a x (1 - x) with a = -strength * (k - 10): curve 10
// the identity, curves above it lighter (the ink measured too strong),
// below it darker; |a| <= 1 keeps every curve monotone.
std::vector<uint8_t> BuildCurves(Keys *keys) {
  double strength = 0.05;
  // The limit of 0.1 times the largest distance from curve 10, which is 10, keeps |a| at 1 or
  // less.
  keys->Real("strength", &strength, 0, 0.1);
  std::vector<uint8_t> b(21 * 256);
  for (int k = 0; k < 21; ++k) {
    const double a = -strength * (k - 10);
    for (int v = 0; v < 256; ++v) {
      const double x = v / 255.0;
      // At strength 0.05, curve 0 has a = 0.5 and takes 128 to 160, while curve 20 takes it to 96.
      // The ends 0 and 255 stay fixed because x (1 - x) is zero there. Rounding keeps curve 10
      // exact where truncation could lose one.
      b[k * 256 + v] = static_cast<uint8_t>(std::lround(255 * std::clamp(x + a * x * (1 - x), 0.0, 1.0)));
    }
  }
  return b;
}

std::vector<uint8_t> BuildChannelMap(Keys *keys) {
  std::vector<uint8_t> b;
  // Walks the entries itself because 'record' may be repeated and Find would return only the first
  // one.
  for (Entry &e : keys->section()->entries) {
    if (e.key != "record") continue;
    e.used = true;
    for (const std::string &v : e.values) {
      char *end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // The limit is 253 because FE ends a record and FF ends the map. The line 'record = 1 2 3'
      // alone gives 01 02 03 FE FF.
      if (*end != '\0' || n < 0 || n > 253) {
        keys->Fail(e.line, "record byte '" + v + "' is not a number in 0..253");
      }
      b.push_back(static_cast<uint8_t>(n));
    }
    b.push_back(0xFE);
  }
  b.push_back(0xFF);
  return b;
}

std::vector<uint8_t> BuildReference(Keys *keys) {
  Entry *e = keys->Find("values", true);
  if (e == nullptr) return {};
  std::vector<int> v(e->values.size());
  keys->Ints("values", static_cast<int>(v.size()), v.data(), 0, 255);
  return std::vector<uint8_t>(v.begin(), v.end());
}

bool BuildSection(const std::string &dir, Section *section, Resource *out,
                  std::vector<ProfileRequest> *requests, size_t index, const kohalf_color::PrinterModel *printer,
                  std::string *error) {
  Keys keys(section);
  std::vector<uint8_t> bytes;
  switch (section->kind) {
    case ResourceKind::kSelection:
    case ResourceKind::kScreenTable:
      if (Entry *e = keys.Find("file", true)) {
        if (e->values.size() != 1) {
          keys.Fail(e->line, "'file' takes one name");
        } else if (!ReadText(dir + "/" + e->values[0], &bytes, error)) {
          return false;
        }
        bytes = ToCrLf(bytes);
      }
      break;
    case ResourceKind::kColorTable: bytes = BuildColor(&keys, requests, index); break;
    case ResourceKind::kIdList: bytes = BuildIdList(&keys); break;
    case ResourceKind::kGrid: bytes = BuildGrid(&keys); break;
    case ResourceKind::kHybridMatrix: bytes = BuildHybridMatrix(&keys); break;
    case ResourceKind::kMatrix: bytes = BuildMatrix(&keys, printer); break;
    case ResourceKind::kCurves: bytes = BuildCurves(&keys); break;
    case ResourceKind::kChannelMap: bytes = BuildChannelMap(&keys); break;
    case ResourceKind::kReference: bytes = BuildReference(&keys); break;
  }
  keys.Finish();
  if (!keys.ok()) {
    *error = keys.error();
    return false;
  }
  *out = {section->id, section->kind, std::move(bytes)};
  return true;
}

// The set as a pack, for the module's objects to be fed from.
bool PackOf(const std::vector<Resource> &resources, Pack *pack, std::string *error) {
  std::vector<uint8_t> bytes;
  return WritePack(resources, &bytes, error) && Pack::Parse(std::move(bytes), pack, error);
}

kohalf_profile::ResourceLookup LookupIn(const Pack &pack) {
  return [&pack](int32_t id, const uint8_t **data, uint32_t *size) { return pack.Lookup(id, data, size); };
}

// The closed loop: the table (in its place in the set) printed node by node
// through the job's own color path, measured, corrected.
bool RefineThroughJob(const kohalf_profile::Job &job, const kohalf_profile::InversionRules &rules,
                      const kohalf_profile::ForwardModel &model, const kohalf_color::PrinterModel &printer, double n,
                      size_t resource, std::vector<Resource> *resources, kohalf_profile::TableInks *inks,
                      std::string *error) {
  const int passes = kohalf_profile::ClosedLoopPasses(job);
  const int grid = (*resources)[resource].bytes[72];
  const int nodes = grid * grid * grid;
  const kohalf_color::PrintResponse response = kohalf_color::MakeResponse(printer, n);
  const std::vector<uint8_t> before = (*resources)[resource].bytes;
  for (int pass = 0; pass < passes; ++pass) {
    if (!kohalf_profile::FillColorTable(*inks, &(*resources)[resource].bytes, error)) return false;
    Pack pack;
    if (!PackOf(*resources, &pack, error)) return false;
    const kohalf_profile::ResourceLookup lookup = LookupIn(pack);
    std::vector<kohalf_color::Xyz> colors;
    if (!kohalf_profile::MeasureNodes(job, lookup, response, grid, &colors, error)) return false;
    std::vector<kohalf_color::Lab> measured(nodes);
    for (int p = 0; p < nodes; ++p) {
      measured[p] = kohalf_color::XyzToLab(kohalf_color::MediaRelative(response.paper, colors[p]));
    }
    kohalf_profile::CorrectNodes(model, rules, grid, measured, inks);
  }
  // The black-only job's gray curve from its own print.
  if (kohalf_profile::HasGrayCurve(job)) {
    kohalf_profile::TableInks even = *inks;
    kohalf_profile::EvenGrayCurve(grid, &even);
    if (!kohalf_profile::FillColorTable(even, &(*resources)[resource].bytes, error)) return false;
    Pack pack;
    if (!PackOf(*resources, &pack, error)) return false;
    const kohalf_profile::ResourceLookup lookup = LookupIn(pack);
    std::vector<kohalf_color::Xyz> colors;
    if (!kohalf_profile::MeasureGrayRamp(job, lookup, response, &colors, error)) return false;
    std::vector<double> lightness(kohalf_profile::kGrayRampSteps);
    for (int i = 0; i < kohalf_profile::kGrayRampSteps; ++i) {
      lightness[i] = kohalf_color::XyzToLab(kohalf_color::MediaRelative(response.paper, colors[i])).l;
    }
    kohalf_profile::GrayCurveFromPrint(lightness, grid, inks);
  }
  (*resources)[resource].bytes = before;
  return true;
}

// Makes every requested table through its job: the set built so far (the
// tables still holding the model's entries) serves as the job's resources;
// the target is printed once per job and measured through the printer
// model, and each table of that job is filled from the inverted model.
// The tables of one job, made on their own copy of the set (so that jobs
// can run side by side): the target printed once and measured through the
// printer model, and each table's inks from the inverted model refined
// through the job. Entries are shared by tables of equal grid and rules.
bool ProfileJob(const std::vector<ProfileRequest> &requests, const std::vector<size_t> &mine,
                const kohalf_color::PrinterModel &printer, std::vector<Resource> set,
                std::vector<std::vector<uint8_t>> *tables, std::string *error) {
  const kohalf_profile::Job &job = requests[mine[0]].job;
  const std::string name = "[color-table " + std::to_string(set[requests[mine[0]].resource].id) + "]";
  Pack pack;
  if (!PackOf(set, &pack, error)) return false;
  const kohalf_profile::ResourceLookup lookup = LookupIn(pack);
  std::vector<kohalf_profile::Measurement> patches;
  double n = 1;
  kohalf_profile::ForwardModel model;
  if (!kohalf_profile::MeasureTarget(job, lookup, printer, &patches, error) ||
      !kohalf_color::SpreadFactor(printer, job.resolutionX, job.resolutionY, &n) ||
      !kohalf_profile::MakeForwardModel(patches, n, &model, error)) {
    *error = Where(requests[mine[0]].line) + ": " + name + ": printing the target: " + *error;
    return false;
  }
  struct Inverted {
    int grid;
    kohalf_profile::InversionRules rules;
    kohalf_profile::TableInks inks;
  };
  std::vector<Inverted> inverted;
  for (size_t j : mine) {
    std::vector<uint8_t> table = set[requests[j].resource].bytes;
    const kohalf_profile::InversionRules &r = requests[j].rules;
    auto same = [&](const Inverted &v) {
      return v.grid == table[72] && v.rules.totalInk == r.totalInk && v.rules.blackStart == r.blackStart &&
             v.rules.blackChroma == r.blackChroma && v.rules.blackWidth == r.blackWidth;
    };
    auto found = std::find_if(inverted.begin(), inverted.end(), same);
    if (found == inverted.end()) {
      kohalf_profile::TableInks inks = kohalf_profile::InvertModel(model, r, table[72]);
      if (!RefineThroughJob(job, r, model, printer, n, requests[j].resource, &set, &inks, error)) {
        *error = Where(requests[j].line) + ": " + name + ": printing the table's nodes: " + *error;
        return false;
      }
      inverted.push_back({table[72], r, std::move(inks)});
      found = inverted.end() - 1;
    }
    if (!kohalf_profile::FillColorTable(found->inks, &table, error)) {
      *error = Where(requests[j].line) + ": " + *error;
      return false;
    }
    tables->push_back(std::move(table));
  }
  return true;
}

// Makes every requested table through its job, the jobs on as many threads
// as the machine has (each job's bytes are the same however they run).
bool ProfileTables(const std::string &dir, const std::vector<ProfileRequest> &requests,
                   std::vector<Resource> *resources, std::string *error) {
  if (requests.empty()) return true;
  std::vector<uint8_t> text;
  if (!ReadFileBytes(dir + "/" + kPrinterModelFile, kMaxPackBytes, "printer model", &text, error)) return false;
  kohalf_color::PrinterModel printer;
  if (!kohalf_color::ParsePrinterModel(std::string(text.begin(), text.end()), &printer, error)) {
    *error = std::string(kPrinterModelFile) + ": " + *error;
    return false;
  }
  // The requests of each job.
  std::vector<std::vector<size_t>> jobs;
  for (size_t i = 0; i < requests.size(); ++i) {
    const kohalf_profile::Job &a = requests[i].job;
    auto same = [&](const std::vector<size_t> &g) {
      const kohalf_profile::Job &b = requests[g[0]].job;
      return a.method == b.method && a.variant == b.variant && a.resolutionX == b.resolutionX &&
             a.resolutionY == b.resolutionY;
    };
    auto found = std::find_if(jobs.begin(), jobs.end(), same);
    if (found == jobs.end()) {
      jobs.push_back({i});
    } else {
      found->push_back(i);
    }
  }
  struct Outcome {
    std::vector<std::vector<uint8_t>> tables;
    std::string error;
    bool ok = false;
    bool outOfMemory = false;
  };
  std::vector<Outcome> outcomes(jobs.size());
  std::atomic<size_t> next{0};
  // No exception may leave a pool thread (it would end the program): a job
  // that runs out of memory fails, and the main thread says so.
  auto worker = [&] {
    for (size_t g = next++; g < jobs.size(); g = next++) {
      try {
        outcomes[g].ok =
            ProfileJob(requests, jobs[g], printer, *resources, &outcomes[g].tables, &outcomes[g].error);
      } catch (const std::bad_alloc &) {
        outcomes[g].outOfMemory = true;
      }
    }
  };
  const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, jobs.size());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error &) {
      break;  // fewer threads do the same work
    }
  }
  worker();
  for (std::thread &t : pool) t.join();
  for (size_t g = 0; g < jobs.size(); ++g) {
    if (outcomes[g].outOfMemory) throw std::bad_alloc();  // one line at the command's dispatcher
    if (!outcomes[g].ok) {
      *error = outcomes[g].error;
      return false;
    }
    for (size_t k = 0; k < jobs[g].size(); ++k) {
      (*resources)[requests[jobs[g][k]].resource].bytes = std::move(outcomes[g].tables[k]);
    }
  }
  return true;
}

}  // namespace

std::vector<uint8_t> ToCrLf(const std::vector<uint8_t> &text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Adds a CR only where none precedes the LF, so converting twice changes nothing: 'a LF b CR
    // LF' becomes 'a CR LF b CR LF' and then stays so.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

bool BuildResourceSet(const std::string &dir, std::vector<Resource> *resources,
                      std::string *error) {
  std::vector<uint8_t> index;
  if (!ReadText(dir + "/" + kIndexFile, &index, error)) return false;
  std::vector<Section> sections;
  if (!ParseIndex(std::string(index.begin(), index.end()), &sections, error)) return false;
  // The printer model, where the set has one (tables made through their
  // jobs and tone-shaped matrices need it).
  kohalf_color::PrinterModel printer;
  bool havePrinter = false;
  std::vector<uint8_t> text;
  std::string unused;
  if (ReadFileBytes(dir + "/" + kPrinterModelFile, kMaxPackBytes, "printer model", &text, &unused)) {
    if (!kohalf_color::ParsePrinterModel(std::string(text.begin(), text.end()), &printer, error)) {
      *error = std::string(kPrinterModelFile) + ": " + *error;
      return false;
    }
    havePrinter = true;
  }
  std::vector<Resource> out;
  std::vector<ProfileRequest> requests;
  for (Section &section : sections) {
    Resource r;
    if (!BuildSection(dir, &section, &r, &requests, out.size(), havePrinter ? &printer : nullptr, error)) return false;
    out.push_back(std::move(r));
  }
  if (!ProfileTables(dir, requests, &out, error)) return false;
  *resources = std::move(out);
  return true;
}

}  // namespace kohalf_resources
