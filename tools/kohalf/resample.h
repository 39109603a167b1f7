// resample.h: streaming resampling of an image (gray, RGB or four inks) to
// another size, one output row at a time, so that a page at print
// resolution never has to be held whole. Separable Catmull-Rom filter, widened when reducing so that
// every source pixel contributes (no aliasing of fine detail); integer
// weights, so results are the same on every build.
#ifndef KOHALF_TOOLS_KOHALF_RESAMPLE_H_
#define KOHALF_TOOLS_KOHALF_RESAMPLE_H_

#include <cstdint>
#include <vector>

#include "tools/kohalf/image.h"

namespace kohalf_tools {

// The taps of one output coordinate: `count` source indexes from `first`,
// weights summing to 1 << kWeightBits.
struct FilterTaps {
  int32_t first;
  std::vector<int32_t> weights;
};
inline constexpr int kWeightBits = 14;

// Taps mapping `sourceSize` samples onto `targetSize` (edges clamped).
std::vector<FilterTaps> MakeTaps(int sourceSize, int targetSize);

class Resampler {
 public:
  // `source` has 1, 3 or 4 channels and must outlive the resampler.
  Resampler(const Image &source, int targetWidth, int targetHeight);
  // Only the output columns firstColumn .. lastColumn - 1 of that size (the
  // same values as the whole row has there), so that several resamplers
  // can make one row's parts at once.
  Resampler(const Image &source, int targetWidth, int targetHeight, int firstColumn, int lastColumn);

  // Writes output row `y` (channels() bytes per pixel, width() pixels: the
  // columns asked for). Rows are best asked for in increasing order:
  // horizontally resampled source rows are cached.
  void Row(int y, uint8_t *out);

  // The source rows from the top that output row `y` reads.
  int SourceRowsFor(int y) const {
    return rows_[y].first + static_cast<int>(rows_[y].weights.size());
  }
  int width() const { return targetWidth_; }
  int height() const { return targetHeight_; }
  int channels() const { return channels_; }

 private:
  const int32_t *HorizontalRow(int sourceY);

  const Image &source_;
  int channels_;
  int targetWidth_, targetHeight_;
  std::vector<FilterTaps> columns_, rows_;
  // Cache of horizontally filtered source rows (int32, scaled by weights),
  // indexed by source row modulo the cache size.
  int cacheRows_;
  std::vector<int32_t> cache_;
  std::vector<int32_t> cachedY_;
  std::vector<const int32_t *> sources_;  // the rows one output row combines
  std::vector<int32_t> sums_;             // the output row before scaling
};

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_KOHALF_RESAMPLE_H_
