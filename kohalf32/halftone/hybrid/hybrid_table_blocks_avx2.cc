// hybrid_table_blocks_avx2.cc: the color-table kernels' block loop
// (hybrid_table_blocks.h) compiled with -mavx2, one 32-byte register per
// 16 cells: the instances of the AVX2 form, reached through the table below.
#include "kohalf32/halftone/hybrid/hybrid_table_blocks.h"

namespace kohalf {
namespace {

template <typename Set, int kStride, bool kNoTable, bool kDoubled>
void Blocks(TableBlockState &s) {
  TableBlocks<Set, kStride, kNoTable, kDoubled>(s);
}

// The instances of one set, at the low three bits of TableBlockLoopIndex;
// a stride of 1 has no no-table mode.
#define KOHALF_SET_LOOPS(Set)                                                                          \
  Blocks<Set, 1, false, false>, Blocks<Set, 1, false, true>, nullptr, nullptr, Blocks<Set, 2, false, false>, \
      Blocks<Set, 2, false, true>, Blocks<Set, 2, true, false>, Blocks<Set, 2, true, true>

}  // namespace

const TableBlockLoop kTableBlockLoopsAvx2[kTableBlockLoopCount] = {
    KOHALF_SET_LOOPS(FineFilterSet), KOHALF_SET_LOOPS(StandardFilterSet), KOHALF_SET_LOOPS(TallFilterSet)};
#undef KOHALF_SET_LOOPS

static_assert(TableBlockLoopIndex<StandardFilterSet, 2, true, true>() == 15);
static_assert(TableBlockLoopIndex<TallFilterSet, 1, false, true>() == 17);

}  // namespace kohalf
