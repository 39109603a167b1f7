// progress.cc: the progress bar.
#include "tools/kohalf/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace kohalf_tools {

// Keeps a one-line progress display on stderr. Advance adds to an atomic count and at intervals
// calls Draw, which rewrites the line from the counts and the time since construction. Finish
// draws the last state and ends the line; the destructor calls it too.
Progress::Progress(std::string label, int64_t total, bool quiet)
    : label_(std::move(label)), total_(total > 0 ? total : 0),
      enabled_(!quiet && isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

Progress::~Progress() { Finish(); }

void Progress::AddTotal(int64_t units) {
  total_.fetch_add(units);
}

void Progress::Advance(int64_t units) {
  done_.fetch_add(units);
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // A worker that finds another drawing returns at once; its units are already counted, so a later
  // draw shows them.
  std::unique_lock<std::mutex> lock(drawing_, std::try_to_lock);
  if (!lock.owns_lock() || now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  Draw(false);
}

void Progress::Finish() {
  // After an explicit Finish, finished_ turns the destructor's call into a no-op.
  if (!enabled_ || finished_) return;
  std::lock_guard<std::mutex> lock(drawing_);
  finished_ = true;
  Draw(true);
  std::fputc('\n', stderr);
}

void Progress::Draw(bool final) {
  const int64_t total = std::max<int64_t>(1, total_.load());
  // Held to the total mid-run, so the time left can't go negative.
  const int64_t done = final ? done_.load() : std::min(done_.load(), total);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double fraction = static_cast<double>(done) / total;
  const int width = 30;
  const int filled = static_cast<int>(fraction * width + 0.5);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = '\0';
  const double rate = seconds > 0 ? done / seconds : 0;
  // 250 of 1000 rows in 5 s give 50 rows/s and 15 s left.
  const double left = rate > 0 ? (total - done) / rate : 0;
  std::fprintf(stderr, "\r%s [%s] %lld/%lld rows, %.0f rows/s, %s %.1f s ", label_.c_str(), bar,
               static_cast<long long>(done), static_cast<long long>(total), rate,
               final ? "done in" : "left", final ? seconds : left);
  std::fflush(stderr);
}

}  // namespace kohalf_tools
