// limits.h: what one run of a tool may take in: pixels an image and memory
// a run. Every image reader asks CheckImageBudget as soon as it knows an
// image's size and before it allocates anything for the pixels.
#ifndef KOHALF_TOOLS_KOHALF_LIMITS_H_
#define KOHALF_TOOLS_KOHALF_LIMITS_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/kohalf/cli_args.h"

namespace kohalf_tools {

// 16384 x 16384 pixels an image: a full A3 page at 720 dpi is 8400 x 11700.
inline constexpr uint64_t kDefaultPixelLimit = uint64_t{256} << 20;
inline constexpr uint64_t kDefaultMemoryLimit = uint64_t{1} << 30;

struct RunLimits {
  uint64_t pixels = kDefaultPixelLimit;
  uint64_t memory = kDefaultMemoryLimit;
};

// What an image about to be decoded may be. `runBytes`, when set, is what
// the whole run will hold with an image of that size in it (decoded pixels,
// page raster, planes, proof); it is compared with `limits.memory`.
struct ImageBudget {
  RunLimits limits;
  std::function<uint64_t(uint64_t width, uint64_t height, int channels)> runBytes;
};

// True when a width x height image of `channels` bytes a pixel fits the
// budget; otherwise writes one message ("20000x20000 needs about 1.5 GiB,
// over the 1 GiB memory limit (--limit-memory)") into message[size].
bool CheckImageBudget(uint64_t width, uint64_t height, int channels, const ImageBudget &budget, char *message,
                      size_t size);

// The memory budget shared by the workers of a run: each takes its share
// before it holds it and gives it back after. A worker whose share does not
// fit beside the others' waits until it does; a share is always granted
// when no other is held (the budget check of one image comes first).
class MemoryGate {
 public:
  explicit MemoryGate(uint64_t limit) : limit_(limit) {}
  void Take(uint64_t bytes);
  void Give(uint64_t bytes);
  uint64_t held() const;
  uint64_t peak() const;  // the most held at once

 private:
  const uint64_t limit_;
  uint64_t held_ = 0, peak_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

// --limit-pixels and --limit-memory, for the commands that read images.
std::vector<OptionSpec> LimitOptions();

// The limits of this run: the options, else KOHALF_LIMIT_PIXELS and
// KOHALF_LIMIT_MEMORY from the environment, else the defaults. A bad value
// sets *error naming the option or variable.
RunLimits ReadLimits(const ParsedArgs &args, std::string *error);

// "512M", "2G", "1.5G", "300000": a count with an optional K, M, G or T
// (powers of 1024, "KB", "MiB" and the like read the same); false for
// anything else, for zero and for a figure past 2^62.
bool ParseSize(const std::string &text, uint64_t *value);

// "1.5 GiB", "640 MiB", "12 KiB", "900 bytes"; with `unit` "px": "256 Mpx".
std::string FormatSize(uint64_t value, const char *unit = nullptr);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_LIMITS_H_
