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

enum class ModulationLayout { kNone, kColumns, kColumnPairs, kRows, kCheckerboard };

struct BlueNoiseParams {
  int width = 64;
  int height = 64;
  uint64_t seed = 1;     // of the random starting pattern; same seed, same order
  double sigma = 1.5;    // of the Gaussian energy filter, in mean cell spacings
  // Physical size of one cell step along x and y: 1, 1 for square dots;
  // 0.5, 1 when the x resolution is twice the y resolution.
  double stepX = 1.0;
  double stepY = 1.0;
  // With a modulation layout (16-bit matrices of the hybrid engine, whose
  // diffusion raises or lowers its threshold by the low byte of the value:
  // below 128 one way, from 128 the other), the ranks whose low byte is
  // below 128 go to the cells of class 0 and the others to class 1: even
  // and odd columns, pairs of columns, rows, or the two colors of a
  // checkerboard, so that the threshold follows that fixed pattern. The
  // order is made by filling the largest void from an empty tile, within
  // the class of each rank.
  ModulationLayout layout = ModulationLayout::kNone;
  // The variant bit (bit 0 of the value, which picks between the two forms
  // of some diffusion filters) on a layout of its own too; kNone leaves it
  // to the order (rank parity). The two layouts must split the tile into
  // four equal classes.
  ModulationLayout variantLayout = ModulationLayout::kNone;
};

// The class (0 or 1) of the cell at x, y under a layout; 0 for kNone.
int CellClass(ModulationLayout layout, int x, int y);

// The rank (0 .. width*height-1, each exactly once) of every cell, row by
// row. Costs about cells * (cells / height + filter rows * width) steps:
// about a second for 65536 cells.
std::vector<int32_t> BlueNoiseRanks(const BlueNoiseParams &params);

}  // namespace kohalf_resources

#endif  // KOHALF_TOOLS_RESGEN_VOID_AND_CLUSTER_H_
