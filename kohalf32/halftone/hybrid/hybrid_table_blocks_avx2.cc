// hybrid_table_blocks_avx2.cc: the color-table kernels' block loop
// (hybrid_table_blocks.h) compiled with -mavx2, one 32-byte register per
// 16 cells. Called only after the CPU reported AVX2.
#include "kohalf32/halftone/hybrid/hybrid_table_blocks.h"

namespace kohalf {

template <typename Set, int kStride, bool kNoTable, bool kDoubled>
void TableBlocksAvx2(TableBlockState &s) {
  TableBlocks<Set, kStride, kNoTable, kDoubled>(s);
}

#define KOHALF_TABLE_BLOCKS(Set)                                       \
  template void TableBlocksAvx2<Set, 1, false, false>(TableBlockState &); \
  template void TableBlocksAvx2<Set, 1, false, true>(TableBlockState &);  \
  template void TableBlocksAvx2<Set, 2, false, false>(TableBlockState &); \
  template void TableBlocksAvx2<Set, 2, false, true>(TableBlockState &);  \
  template void TableBlocksAvx2<Set, 2, true, false>(TableBlockState &);  \
  template void TableBlocksAvx2<Set, 2, true, true>(TableBlockState &);
KOHALF_TABLE_BLOCKS(FineFilterSet)
KOHALF_TABLE_BLOCKS(StandardFilterSet)
KOHALF_TABLE_BLOCKS(TallFilterSet)
#undef KOHALF_TABLE_BLOCKS

}  // namespace kohalf
