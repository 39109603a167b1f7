// image.h: an 8-bit image in memory (gray, RGB or 1-bit planes kept as one
// byte per pixel).
#ifndef KOHALF_TOOLS_KOHALF_IMAGE_H_
#define KOHALF_TOOLS_KOHALF_IMAGE_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The atomic file writer once lived here; its users include it through
// this header until each names atomic_file.h itself.
#include "tools/common/atomic_file.h"

namespace kohalf_tools {

// The rows of an image still being decoded on another thread: how many
// from the top are there so far, or that the decoding failed.
class ArrivingRows {
 public:
  void Arrived(int rows) {
    std::lock_guard<std::mutex> lock(mutex_);
    rows_ = rows;
    changed_.notify_all();
  }
  void Failed(const std::string &message) {
    std::lock_guard<std::mutex> lock(mutex_);
    message_ = message;
    failed_ = true;
    changed_.notify_all();
  }
  // Waits for the first `rows` rows; false, with the decoder's message,
  // when the decoding failed before them.
  bool Wait(int rows, std::string *error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return rows_ >= rows || failed_; });
    if (rows_ >= rows) return true;
    *error = message_;
    return false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int rows_ = 0;
  bool failed_ = false;
  std::string message_;
};

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 gray, 3 RGB, 4 ink amounts C, M, Y, K (0 no ink)
  std::vector<uint8_t> pixels;  // rows top to bottom, channels interleaved
  // Or, when set (and pixels empty), the same rows held elsewhere and read
  // only: the samples of an input file mapped into memory, which the
  // pointer keeps mapped. Only the const accessors see them.
  std::shared_ptr<const uint8_t> view;
  // Set while the rows are still being decoded: a row is read only once
  // it has arrived.
  std::shared_ptr<ArrivingRows> arriving;

  const uint8_t *Data() const { return view != nullptr ? view.get() : pixels.data(); }
  uint8_t *Row(int y) { return pixels.data() + static_cast<size_t>(y) * width * channels; }
  const uint8_t *Row(int y) const { return Data() + static_cast<size_t>(y) * width * channels; }
  static Image Make(int width, int height, int channels, uint8_t fill = 0);
};

// The image as RGB (gray is copied into all three components).
Image ToRgb(const Image &image);

// The number of distinct colors of an RGB image, up to `limit`: counting
// stops once `limit` colors have been seen.
int CountColors(const Image &rgb, int limit);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_IMAGE_H_
