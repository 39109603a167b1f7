// dump.cc: summaries, text dumps and matrix pictures of resources.
#include "tools/resgen/dump.h"

#include <cstdarg>
#include <cstdio>

#include "tools/resgen/resource_checks.h"

namespace kohalf_resources {
namespace {

// Renders packed resources for people: a full text dump, a one-line summary, or gray pixels for a
// matrix. DumpText and Summarize each switch on the resource kind and hand the bytes to the parser
// or check for that kind before reading values out of them. The larger kinds have their own Dump
// helpers, which append to a string that DumpText owns. Failures travel back as a false result
// with *error set by the parser, except in Summarize, which puts the message into its returned
// line.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  // One call yields at most 511 characters; vsnprintf cuts the rest and still ends the string.
  // Long rows are therefore built by appending many short pieces, and a new caller with unbounded
  // text should do the same.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string Join(const std::vector<std::string> &names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) s += (i ? " " : "") + names[i];
  return s;
}

bool DumpSelection(const std::vector<uint8_t> &b, std::string *out, std::string *error) {
  SelectionTable t;
  // A failed parse returns before anything is appended to *out.
  if (!ParseSelectionTable(b, &t, error)) return false;
  *out += "methods: " + Join(t.methods) + "\ncodes (from " + std::to_string(t.codeBase) +
          "): " + Join(t.codes) + "\nmodes: " + Join(t.modes) + "\n\n";
  *out += "line     id  halftone  method        code  resolution  mode          number\n";
  for (const SelectionRow &r : t.rows) {
    *out += Format("%4d  %5d  %8d  %-11s %2d  %5s  %4dx%-4d  %-11s %2d  %6d\n", r.line, r.id,
                   r.halftoneId, r.methodName.c_str(), r.methodIndex, r.codeName.c_str(), r.resolutionX,
                   r.resolutionY, r.modeName.c_str(), r.modeIndex, r.number);
  }
  return true;
}

bool DumpColorTable(const std::vector<uint8_t> &b, std::string *out, std::string *error) {
  ColorTableInfo t;
  if (!ParseColorTable(b, &t, error)) return false;
  *out += Format("grayAxisFlag %d\nlutKind %d\n", t.grayAxisFlag, t.lutKind);
  *out += Format("dominantCut %d %d %d\nhueShift %d %d %d\nsaturationBoost %d\nfloorCut %d %d %d\n",
                 t.dominantCut[0], t.dominantCut[1], t.dominantCut[2], t.hueShift[0],
                 t.hueShift[1], t.hueShift[2], t.saturationBoost, t.floorCut[0], t.floorCut[1],
                 t.floorCut[2]);
  *out += Format("toneWords %d %d %d %d %d\nengineWords %d %d %d %d\n", t.toneWords[0],
                 t.toneWords[1], t.toneWords[2], t.toneWords[3], t.toneWords[4], t.engineWords[0],
                 t.engineWords[1], t.engineWords[2], t.engineWords[3]);
  *out += Format("gridCount %d\nchannelCount %d\n", t.gridCount, t.channelCount);
  for (int a = 0; a < 3; ++a) {
    *out += Format("axis%d", a + 1);
    // The byte is promoted to int in the variadic call, so it prints as a number and not as a
    // character.
    for (uint8_t v : t.axis[a]) *out += Format(" %d", v);
    *out += "\n";
  }
  const int n = t.gridCount, c = t.channelCount;
  *out += "\n  red green  blue :  channels\n";
  // A single running offset walks the cube, so the loops must follow the storage order: the third
  // axis changes fastest and each point takes c consecutive bytes. This is the order in which
  // BuildColorTable writes them.
  size_t at = t.gridOffset;
  for (int i1 = 0; i1 < n; ++i1) {
    for (int i2 = 0; i2 < n; ++i2) {
      for (int i3 = 0; i3 < n; ++i3) {
        *out += Format("%5d %5d %5d :", t.axis[0][i1], t.axis[1][i2], t.axis[2][i3]);
        for (int k = 0; k < c; ++k) *out += Format(" %3d", b[at++]);
        *out += "\n";
      }
    }
  }
  *out += "\ngray  black : gray entry\n";
  // Gray rows reuse the first axis as their labels. Row j pairs one byte from the gray black list
  // with the c bytes of gray entry j.
  for (int j = 0; j < n; ++j) {
    *out += Format("%4d  %5d :", t.axis[0][j], b[t.grayBlackOffset + j]);
    for (int k = 0; k < c; ++k) *out += Format(" %3d", b[t.grayEntryOffset + j * c + k]);
    *out += "\n";
  }
  return true;
}

bool DumpScreen(const std::vector<uint8_t> &b, std::string *out, std::string *error) {
  ScreenTable t;
  if (!ParseScreenTable(b, &t, error)) return false;
  *out += "line  key  kernel  coverage  dither  threshold  offset\n";
  for (const ScreenLine &l : t.lines) {
    *out += Format("%4d  %4d  %6d  %8d  %6d  %9d  %6d\n", l.line, l.key, l.kernelType,
                   l.coverageMatrixId, l.colorDitherMatrixId, l.thresholdMatrixId,
                   l.ditherColumnOffset);
  }
  return true;
}

bool DumpMatrix(const Resource &r, std::string *out, std::string *error) {
  MatrixInfo m;
  const bool hybrid = r.kind == ResourceKind::kHybridMatrix;
  // The two matrix kinds have separate parsers but fill the same MatrixInfo, so everything after
  // this line is shared.
  if (!(hybrid ? ParseHybridMatrix(r.bytes, &m, error) : ParseMatrix(r.bytes, &m, error))) {
    return false;
  }
  *out += Format("%d x %d, %s values\n", m.width, m.height, hybrid ? "16-bit" : "8-bit");
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      *out += Format(hybrid ? "%5d" : "%4d", m.values[static_cast<size_t>(y) * m.width + x]);
    }
    *out += "\n";
  }
  return true;
}

bool DumpCurves(const std::vector<uint8_t> &b, std::string *out, std::string *error) {
  // The check comes first because the loops below index the bytes directly, without sizes of their
  // own.
  if (!CheckCurves(b, error)) return false;
  *out += "  in";
  for (int k = 0; k < 21; ++k) *out += Format(" %3d", k);
  *out += "\n";
  // The curves are stored one after another, 256 bytes each, while the dump has one row per input
  // value. Input 10 of curve 2 is thus byte 2 * 256 + 10 = 522.
  for (int v = 0; v < 256; ++v) {
    *out += Format("%4d", v);
    for (int k = 0; k < 21; ++k) *out += Format(" %3d", b[k * 256 + v]);
    *out += "\n";
  }
  return true;
}

}  // namespace

bool IsMatrix(const Resource &r) {
  return r.kind == ResourceKind::kHybridMatrix || r.kind == ResourceKind::kMatrix;
}

// The text is collected in a local string and handed over only on success, so a failing resource
// leaves *text as it was even when some output was already built.
bool DumpText(const Resource &r, std::string *text, std::string *error) {
  std::string out = Format("resource %d, %s, %zu bytes\n", r.id, KindName(r.kind), r.bytes.size());
  // Only the channel map and reference checks take a context; both get this default-constructed
  // one.
  const CheckContext context;
  bool ok = true;
  switch (r.kind) {
    case ResourceKind::kSelection: ok = DumpSelection(r.bytes, &out, error); break;
    case ResourceKind::kColorTable: ok = DumpColorTable(r.bytes, &out, error); break;
    case ResourceKind::kScreenTable: ok = DumpScreen(r.bytes, &out, error); break;
    case ResourceKind::kHybridMatrix:
    case ResourceKind::kMatrix: ok = DumpMatrix(r, &out, error); break;
    case ResourceKind::kCurves: ok = DumpCurves(r.bytes, &out, error); break;
    case ResourceKind::kIdList: {
      std::vector<int32_t> ids;
      ok = ParseIdList(r.bytes, &ids, error);
      // The ok test in the loop condition skips the entries when the parse failed.
      for (size_t i = 0; ok && i < ids.size(); ++i) out += Format("entry %zu: %d\n", i, ids[i]);
      break;
    }
    case ResourceKind::kGrid: {
      std::vector<uint8_t> points;
      ok = ParseGrid(r.bytes, &points, error);
      for (size_t i = 0; ok && i < points.size(); ++i) out += Format("%s%d", i ? " " : "", points[i]);
      out += "\n";
      break;
    }
    case ResourceKind::kChannelMap: {
      std::vector<std::vector<uint8_t>> records;
      ok = ParseChannelMap(r.bytes, context, &records, error);
      // Byte 0 of a record is its selector and the rest are channel numbers, so the printed
      // position is k - 1. A record of 2, 1, 0 prints as "selector 2: channels 0->1 1->0".
      for (const auto &rec : records) {
        out += Format("selector %d: channels", rec[0]);
        for (size_t k = 1; k < rec.size(); ++k) out += Format(" %zu->%d", k - 1, rec[k]);
        out += "\n";
      }
      break;
    }
    case ResourceKind::kReference:
      ok = CheckReference(r.bytes, context, error);
      for (size_t k = 0; ok && k < r.bytes.size(); ++k) out += Format("channel %zu: %d\n", k, r.bytes[k]);
      break;
  }
  if (ok) *text = std::move(out);
  return ok;
}

// A case that succeeds returns its own line. A case that fails its parse breaks out of the switch
// to the shared INVALID line at the end, so a new case must return on success or a good resource
// would be reported as invalid.
std::string Summarize(const Resource &r) {
  std::string error;
  const CheckContext context;
  switch (r.kind) {
    case ResourceKind::kSelection: {
      SelectionTable t;
      if (!ParseSelectionTable(r.bytes, &t, &error)) break;
      return Format("%zu rows; methods %s; codes %s; modes %s", t.rows.size(), Join(t.methods).c_str(),
                    Join(t.codes).c_str(), Join(t.modes).c_str());
    }
    case ResourceKind::kColorTable: {
      ColorTableInfo t;
      if (!ParseColorTable(r.bytes, &t, &error)) break;
      // Only two tone words and two engine words are picked for the summary; DumpText prints all
      // of them.
      return Format("%d points, %d channels, kind %d, toneWords %d %d, inkLevel %d, totalInk %d, "
                    "saturationBoost %d", t.gridCount, t.channelCount, t.lutKind, t.toneWords[0],
                    t.toneWords[1], t.engineWords[0], t.engineWords[2], t.saturationBoost);
    }
    case ResourceKind::kScreenTable: {
      ScreenTable t;
      if (!ParseScreenTable(r.bytes, &t, &error)) break;
      std::string s = Format("%zu screen lines:", t.lines.size());
      for (const ScreenLine &l : t.lines) s += Format(" %d->kernel %d", l.key, l.kernelType);
      return s;
    }
    case ResourceKind::kHybridMatrix:
    case ResourceKind::kMatrix: {
      MatrixInfo m;
      const bool hybrid = r.kind == ResourceKind::kHybridMatrix;
      if (!(hybrid ? ParseHybridMatrix(r.bytes, &m, &error) : ParseMatrix(r.bytes, &m, &error))) break;
      return Format("%d x %d, %s", m.width, m.height, hybrid ? "values 0..cells-1 once each" : "thresholds 1..255");
    }
    case ResourceKind::kIdList: {
      std::vector<int32_t> ids;
      if (!ParseIdList(r.bytes, &ids, &error)) break;
      // The first id is shown as the grid and the remaining ones as matrices. Reading ids[0]
      // relies on the parse above having succeeded.
      std::string s = Format("grid %d, matrices", ids[0]);
      for (size_t i = 1; i < ids.size(); ++i) s += Format(" %d", ids[i]);
      return s;
    }
    case ResourceKind::kGrid: {
      std::vector<uint8_t> points;
      if (!ParseGrid(r.bytes, &points, &error)) break;
      return Format("32 points %d, %d, %d ... %d", points[0], points[1], points[2], points[31]);
    }
    case ResourceKind::kCurves:
      if (!CheckCurves(r.bytes, &error)) break;
      // Samples one input, 128, from the first, middle and last curve; for curve 10 that is byte
      // 10 * 256 + 128 = 2688.
      return Format("21 curves; at 128: curve 0 gives %d, curve 10 %d, curve 20 %d", r.bytes[128],
                    r.bytes[10 * 256 + 128], r.bytes[20 * 256 + 128]);
    case ResourceKind::kChannelMap: {
      std::vector<std::vector<uint8_t>> records;
      if (!ParseChannelMap(r.bytes, context, &records, &error)) break;
      return Format("%zu channel map records", records.size());
    }
    case ResourceKind::kReference: {
      if (!CheckReference(r.bytes, context, &error)) break;
      std::string s = "reference values";
      for (uint8_t v : r.bytes) s += Format(" %d", v);
      return s;
    }
  }
  return "INVALID: " + error;
}

bool MatrixPicture(const Resource &r, int *width, int *height, std::vector<uint8_t> *gray,
                   std::string *error) {
  MatrixInfo m;
  const bool hybrid = r.kind == ResourceKind::kHybridMatrix;
  // Must precede the parse: the choice below sends whatever is not hybrid to ParseMatrix, so
  // another kind would get a misleading message or be read as a matrix.
  if (!IsMatrix(r)) {
    *error = "resource " + std::to_string(r.id) + " is a " + KindName(r.kind) + ", not a matrix";
    return false;
  }
  if (!(hybrid ? ParseHybridMatrix(r.bytes, &m, error) : ParseMatrix(r.bytes, &m, error))) return false;
  const size_t cells = m.values.size();
  gray->resize(cells);
  // Hybrid values run from 0 to cells - 1, so value * 256 / cells stays below 256: in a matrix of
  // 16 cells, 15 becomes 240 and 0 stays 0. Values of the 8-bit kind are copied unscaled.
  for (size_t i = 0; i < cells; ++i) {
    (*gray)[i] = static_cast<uint8_t>(hybrid ? m.values[i] * 256 / cells : m.values[i]);
  }
  *width = m.width;
  *height = m.height;
  return true;
}

}  // namespace kohalf_resources
