// void_and_cluster.h: blue-noise dot orders by the void-and-cluster method.
// The order says in which sequence the cells of a tile receive dots as the
// level rises; at every level the dots are spread as evenly as possible
// (no clusters, no voids), which keeps low spatial frequencies out of the
// printed texture.
#ifndef KOHALF_TOOLS_RESGEN_VOID_AND_CLUSTER_H_
#define KOHALF_TOOLS_RESGEN_VOID_AND_CLUSTER_H_

#include <cstdint>
#include <vector>

namespace kohalf_resources {

struct BlueNoiseParams {
  int width = 64;
  int height = 64;
  uint64_t seed = 1;     // of the random starting pattern; same seed, same order
  double sigma = 1.5;    // of the Gaussian energy filter, in mean cell spacings
  // Physical size of one cell step along x and y: 1, 1 for square dots;
  // 0.5, 1 when the x resolution is twice the y resolution.
  double stepX = 1.0;
  double stepY = 1.0;
  // With `columnHalves` (16-bit matrices of the hybrid engine, whose
  // diffusion raises or lowers its threshold by the low byte of the value:
  // below 128 one way, from 128 the other), the ranks whose low byte is
  // below 128 go to even columns and the others to odd ones, so that the
  // threshold alternates column by column. The order is then made by
  // filling the largest void from an empty tile, within the column class
  // of each rank; the tile's width must be even.
  bool columnHalves = false;
};

// The rank (0 .. width*height-1, each exactly once) of every cell, row by
// row. Costs about cells * (cells / height + filter rows * width) steps:
// about a second for 65536 cells.
std::vector<int32_t> BlueNoiseRanks(const BlueNoiseParams &params);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_VOID_AND_CLUSTER_H_
