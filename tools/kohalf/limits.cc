// limits.cc: the pixel and memory budgets of a run.
#include "tools/kohalf/limits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kohalf_tools {

// Splits the text into a leading figure and a suffix, which is upper-cased, so "2g", "2GB" and
// "2GiB" all count powers of 1024. "1.5G" gives 1.5 * 2^30 = 1610612736. On false, *value is left
// as it was, which lets ReadLimit pass a field that already holds its default.
bool ParseSize(const std::string &text, uint64_t *value) {
  size_t end = 0;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
  const std::string number = text.substr(0, end);
  if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return false;
  std::string suffix = text.substr(end);
  for (char &c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (suffix.size() > 1 && (suffix.ends_with("IB") || suffix.ends_with("B"))) {
    suffix.resize(suffix.size() - (suffix.ends_with("IB") ? 2 : 1));
  } else if (suffix == "B") {
    suffix.clear();
  }
  int shift = 0;
  if (suffix == "K") shift = 10;
  else if (suffix == "M") shift = 20;
  else if (suffix == "G") shift = 30;
  else if (suffix == "T") shift = 40;
  else if (!suffix.empty()) return false;
  const double v = std::strtod(number.c_str(), nullptr) * std::ldexp(1.0, shift);
  // The range is checked after scaling, so "0.5" is refused while "0.5K" gives 512. The upper
  // bound also catches an infinite result and keeps the cast to uint64_t defined.
  if (!(v >= 1) || v > std::ldexp(1.0, 62)) return false;
  *value = static_cast<uint64_t>(v);
  return true;
}

// Any non-null `unit` selects the pixel names; its text is not used.
std::string FormatSize(uint64_t value, const char *unit) {
  const bool pixels = unit != nullptr;
  static const char *const kBytes[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  static const char *const kPixels[] = {"px", "Kpx", "Mpx", "Gpx", "Tpx"};
  int step = 0;
  double v = static_cast<double>(value);
  while (v >= 1024 && step < 4) {
    v /= 1024;
    ++step;
  }
  char text[48];
  const char *name = pixels ? kPixels[step] : kBytes[step];
  // A decimal is shown only for a scaled value below 100 that is not whole: 1536 gives "1.5 KiB",
  // 2048 gives "2 KiB".
  if (step == 0 || v >= 100 || v == std::floor(v)) {
    std::snprintf(text, sizeof text, "%.0f %s", v, name);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", v, name);
  }
  return text;
}

bool CheckImageBudget(uint64_t width, uint64_t height, int channels, const ImageBudget &budget, char *message,
                      size_t size) {
  const uint64_t pixels = width * height;  // each side is below 2^32
  const std::string shape = std::to_string(width) + "x" + std::to_string(height);
  if (pixels > budget.limits.pixels) {
    std::snprintf(message, size, "%s is %s, over the %s pixel limit (--limit-pixels)", shape.c_str(),
                  FormatSize(pixels, "px").c_str(), FormatSize(budget.limits.pixels, "px").c_str());
    return false;
  }
  // Without a runBytes estimate, the cost is taken as one byte per sample.
  const uint64_t bytes = budget.runBytes ? budget.runBytes(width, height, channels) : pixels * channels;
  if (bytes > budget.limits.memory) {
    std::snprintf(message, size, "%s needs about %s, over the %s memory limit (--limit-memory)", shape.c_str(),
                  FormatSize(bytes).c_str(), FormatSize(budget.limits.memory).c_str());
    return false;
  }
  return true;
}

// Blocks until the bytes fit under the limit. A request larger than the whole limit is let in once
// nothing is held, since it would otherwise wait forever; held_ and peak_ can then exceed limit_.
void MemoryGate::Take(uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

void MemoryGate::Give(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clamped so that giving back more than is held stops at 0 instead of wrapping the unsigned
  // count.
  held_ -= std::min(held_, bytes);
  // Waiters ask for different amounts, so all are woken and each tests its own condition again.
  changed_.notify_all();
}

uint64_t MemoryGate::peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

uint64_t MemoryGate::held() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

std::vector<OptionSpec> LimitOptions() {
  return {{"limit-pixels", "N", "largest image read, in pixels (256M; K, M, G count 1024s; or KOHALF_LIMIT_PIXELS)"},
          {"limit-memory", "SIZE", "memory the run may plan to hold (1G; e.g. 512M, 2G; or KOHALF_LIMIT_MEMORY)"}};
}

namespace {

// The command line wins over the environment variable, and an empty variable counts as unset. With
// neither, *value keeps its default and the result is true.
bool ReadLimit(const ParsedArgs &args, const char *option, const char *variable, uint64_t *value,
               std::string *error) {
  std::string text;
  std::string from;
  if (auto given = args.Get(option)) {
    text = *given;
    from = std::string("--") + option;
  } else if (const char *env = std::getenv(variable); env != nullptr && *env != '\0') {
    text = env;
    from = variable;
  } else {
    return true;
  }
  if (!ParseSize(text, value)) {
    *error = from + " '" + text + "' is not a size (a whole number or a figure with K, M or G, e.g. 512M)";
    return false;
  }
  return true;
}

}  // namespace

RunLimits ReadLimits(const ParsedArgs &args, std::string *error) {
  RunLimits limits;
  // The second limit is read only if the first was good, so a later message cannot replace the
  // first error.
  if (ReadLimit(args, "limit-pixels", "KOHALF_LIMIT_PIXELS", &limits.pixels, error)) {
    ReadLimit(args, "limit-memory", "KOHALF_LIMIT_MEMORY", &limits.memory, error);
  }
  return limits;
}

}  // namespace kohalf_tools
