// report.cc: the table and the JSON of a run.
#include "tools/quality/report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kohalf_quality {
namespace {

// Renders measured figures as aligned text for reading and as JSON for programs. Both formatters
// walk the targets in the order given, write a ramp as a block of its own and move on, and
// otherwise write the patches followed by any tone rows. Small helpers turn single values into
// text, and they, not the formatters, handle most missing values. Ink letters are looked up by
// plane number, so their order has to match PlaneSet.
const char *kInks = "CMYK";
// Same order as kInkPairs, since PatchFigures::stacking is indexed by pair number: entry 3 is {1,
// 2}, magenta and yellow.
const char *kPairNames[6] = {"CM", "CY", "CK", "MY", "MK", "YK"};

// The attribute lets the compiler check the arguments against the format string; 2 and 3 are their
// positions, counted from 1.
void Append(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string *out, const char *format, ...) {
  // One call adds at most 511 characters, as vsnprintf cuts off what does not fit. Lists of
  // unbounded length are therefore joined with += instead.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  *out += buffer;
}

// A percentage `width` wide, or '-'.
std::string Percent(double v, int width, int decimals) {
  // The value comes in as a fraction: 0.1234 at width 6 with 1 decimal gives "  12.3". Width 0
  // means no padding, for use inside a sentence.
  char b[32];
  if (std::isnan(v)) {
    std::snprintf(b, sizeof b, "%*s", width, "-");
  } else {
    std::snprintf(b, sizeof b, "%*.*f", width, decimals, 100 * v);
  }
  return b;
}

std::string Repeat(int s) { return s == 0 ? "none" : std::to_string(s); }

std::string Number(double v, int decimals = 6) {
  // JSON has no notation for NaN or infinity, so both become null.
  if (std::isnan(v) || std::isinf(v)) return "null";
  char b[40];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

std::string Quoted(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string FormatTable(const RunInfo &info, const std::vector<TargetFigures> &targets) {
  std::string out;
  Append(&out, "# %s at %dx%d dpi; eye: low-pass VTF at %g mm, margin %g mm; coverage and G in %% of area\n",
         info.source.c_str(), info.dpi.x, info.dpi.y, info.options.eye.distanceMm, info.options.marginMm);
  for (const TargetFigures &t : targets) {
    if (t.ramp) {
      const RampFigures &r = t.band;
      Append(&out, "\n%s: G all %s  G mid %s  G 5-25%% %s  G 37.5-62.5%% %s  max drop %s  slope ratio %.2f..%.2f\n",
             t.name.c_str(), Percent(r.grainAll, 0, 3).c_str(), Percent(r.grainMid, 0, 3).c_str(),
             Percent(r.grainLight, 0, 3).c_str(), Percent(r.grainMiddle, 0, 3).c_str(),
             Percent(r.maxDrop, 0, 2).c_str(), r.slopeMin, r.slopeMax);
      continue;
    }
    // Set by one defined ratio in any patch, for which two inks with dots in that patch are
    // enough. It decides for the whole target whether stacking lines appear.
    bool fourInk = false;
    for (const PatchFigures &p : t.patches) {
      for (double s : p.stacking) fourInk = fourInk || !std::isnan(s);
    }
    Append(&out, "\n%-14s %7s  %-23s  %-23s  %6s %6s  %s\n", t.name.c_str(), "intend",
           "cover C     M     Y     K", "G C     M     Y     K", "L*", "sdL*", "repeat x/y");
    for (const PatchFigures &p : t.patches) {
      std::string cover, grain;
      for (int k = 0; k < 4; ++k) {
        cover += Percent(p.cover[k], 6, 1);
        grain += Percent(p.grain[k], 6, 3);
      }
      Append(&out, "%-14s %7s %s %s  %6.2f %6.3f  %s/%s\n", p.label.c_str(),
             t.tones.empty() ? "-" : Percent(p.intended, 7, 1).c_str(),
             cover.c_str(), grain.c_str(), p.lightness, p.sdL, Repeat(p.repeatX).c_str(),
             Repeat(p.repeatY).c_str());
      // Targets with tone rows get no stacking lines, even where ratios exist; the JSON still has
      // them.
      if (fourInk && t.tones.empty()) {
        std::string pairs;
        for (int q = 0; q < 6; ++q) {
          char b[40];
          if (std::isnan(p.stacking[q])) {
            std::snprintf(b, sizeof b, "  %s -", kPairNames[q]);
          } else {
            std::snprintf(b, sizeof b, "  %s %.2f", kPairNames[q], p.stacking[q]);
          }
          pairs += b;
        }
        Append(&out, "%-14s stacking%s\n", "", pairs.c_str());
      }
    }
    for (const ToneFigures &tone : t.tones) {
      Append(&out, "%-14s tone %c: reversals %d  plateaus %d  step ratio %.2f..%.2f  roughness %s  L* reversals %d\n",
             t.name.c_str(), tone.ink, tone.reversals, tone.plateaus, tone.stepMin, tone.stepMax,
             Percent(tone.roughness, 0, 2).c_str(), tone.lightnessReversals);
    }
  }
  return out;
}

std::string FormatJson(const RunInfo &info, const std::vector<TargetFigures> &targets) {
  std::string out = "{\n";
  Append(&out, " \"source\": %s,\n \"dpi\": [%d, %d],\n \"distance_mm\": %g,\n \"margin_mm\": %g,\n",
         Quoted(info.source).c_str(), info.dpi.x, info.dpi.y, info.options.eye.distanceMm, info.options.marginMm);
  out += " \"targets\": {";
  for (size_t i = 0; i < targets.size(); ++i) {
    const TargetFigures &t = targets[i];
    out += (i ? ",\n  " : "\n  ") + Quoted(t.name) + ": {";
    if (t.ramp) {
      const RampFigures &r = t.band;
      out += "\"ramp\": {\"grain_all\": " + Number(r.grainAll) + ", \"grain_mid\": " + Number(r.grainMid) +
             ", \"grain_5_25\": " + Number(r.grainLight) + ", \"grain_37_62\": " + Number(r.grainMiddle) +
             ", \"max_drop\": " + Number(r.maxDrop) + ", \"slope_ratio_min\": " + Number(r.slopeMin, 4) +
             ", \"slope_ratio_max\": " + Number(r.slopeMax, 4) + ",\n   \"windows\": [";
      // Each window is a triple without keys, in the order intended, cover, grain, so a reader
      // depends on that order.
      for (size_t w = 0; w < r.windows.size(); ++w) {
        const RampWindow &win = r.windows[w];
        out += (w ? ", [" : "[") + Number(win.intended, 4) + ", " + Number(win.cover, 5) + ", " +
               Number(win.grain, 6) + "]";
      }
      out += "],\n   \"profile_1mm\": [";
      for (size_t b = 0; b < r.profile.size(); ++b) out += (b ? ", " : "") + Number(r.profile[b], 5);
      out += "]}}";
      continue;
    }
    out += "\"patches\": [";
    for (size_t j = 0; j < t.patches.size(); ++j) {
      const PatchFigures &p = t.patches[j];
      out += (j ? ",\n   {" : "\n   {") + std::string("\"label\": ") + Quoted(p.label) + ", \"row\": \"" + p.row +
             "\", \"intended\": " + Number(p.intended) + ", \"cover\": {";
      // Built beside the cover object in the same loop, so both have the same ink keys. An ink
      // without a plane is left out of both; one that has a plane but was not filtered for this
      // tone row has a null grain.
      std::string grain = "\"grain\": {";
      bool first = true;
      for (int k = 0; k < 4; ++k) {
        if (std::isnan(p.cover[k])) continue;
        const std::string sep = first ? "" : ", ";
        // sep is a std::string so that the chain starts with one: a char added to a bare literal
        // would move the pointer instead of appending the ink letter.
        out += sep + "\"" + kInks[k] + "\": " + Number(p.cover[k]);
        grain += sep + "\"" + kInks[k] + "\": " + Number(p.grain[k]);
        first = false;
      }
      out += "}, " + grain + "}, \"lightness\": " + Number(p.lightness, 3) + ", \"sd_lightness\": " + Number(p.sdL, 4) +
             ", \"stacking\": {";
      for (int q = 0; q < 6; ++q) out += (q ? ", \"" : "\"") + std::string(kPairNames[q]) + "\": " + Number(p.stacking[q], 4);
      out += "}, \"repeat_x\": " + std::to_string(p.repeatX) + ", \"repeat_y\": " + std::to_string(p.repeatY) + "}";
    }
    out += "]";
    // The key is absent, not empty, for a target without tone curves.
    if (!t.tones.empty()) {
      out += ",\n   \"tone\": {";
      for (size_t j = 0; j < t.tones.size(); ++j) {
        const ToneFigures &tone = t.tones[j];
        out += (j ? ", \"" : "\"") + std::string(1, tone.ink) + "\": {\"reversals\": " + std::to_string(tone.reversals) +
               ", \"plateaus\": " + std::to_string(tone.plateaus) + ", \"step_ratio_min\": " + Number(tone.stepMin, 4) +
               ", \"step_ratio_max\": " + Number(tone.stepMax, 4) + ", \"roughness\": " + Number(tone.roughness) +
               ", \"lightness_reversals\": " + std::to_string(tone.lightnessReversals) + "}";
      }
      out += "}";
    }
    out += "}";
  }
  out += "\n }\n}\n";
  return out;
}

}  // namespace kohalf_quality
