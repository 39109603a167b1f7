// progress.h: a progress bar on stderr for long jobs (rows done, rate, time
// left), drawn only when stderr is a terminal and not asked to be quiet.
// Several workers may report into one bar.
#ifndef KOHALF_TOOLS_KOHALF_PROGRESS_H_
#define KOHALF_TOOLS_KOHALF_PROGRESS_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace kohalf_tools {

class Progress {
 public:
  // `total` units of work (rows); `label` shown before the bar.
  Progress(std::string label, int64_t total, bool quiet);
  ~Progress();

  // Adds units of work found once the work began (a page's rows once its
  // image is read).
  void AddTotal(int64_t units);
  // Adds finished units; redraws at most ten times a second.
  void Advance(int64_t units);
  // Draws the final state and ends the line.
  void Finish();
  bool enabled() const { return enabled_; }

 private:
  void Draw(bool final);

  std::string label_;
  std::atomic<int64_t> total_;
  bool enabled_;
  bool finished_ = false;
  std::atomic<int64_t> done_{0};
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  std::mutex drawing_;
};

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_PROGRESS_H_
