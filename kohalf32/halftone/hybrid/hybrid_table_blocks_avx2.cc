// hybrid_table_blocks_avx2.cc: the color-table kernels' block loop
// (hybrid_table_blocks.h) compiled with -mavx2, one 32-byte register per
// 16 cells. Called only after the CPU reported AVX2.
#include "kohalf32/halftone/hybrid/hybrid_table_blocks.h"

namespace kohalf {
namespace {

template <typename Set, int kStride, bool kNoTable, bool kDoubled>
bool RunForm(TableBlockState &s, int form) {
  if (form != TableBlockForm<Set, kStride, kNoTable, kDoubled>()) return false;
  TableBlocks<Set, kStride, kNoTable, kDoubled>(s);
  return true;
}

template <typename Set>
bool RunSetForm(TableBlockState &s, int form) {
  return RunForm<Set, 1, false, false>(s, form) || RunForm<Set, 1, false, true>(s, form) ||
         RunForm<Set, 2, false, false>(s, form) || RunForm<Set, 2, false, true>(s, form) ||
         RunForm<Set, 2, true, false>(s, form) || RunForm<Set, 2, true, true>(s, form);
}

}  // namespace

void TableBlocksAvx2(TableBlockState &s, int form) {
  (void)(RunSetForm<FineFilterSet>(s, form) || RunSetForm<StandardFilterSet>(s, form) ||
         RunSetForm<TallFilterSet>(s, form));
}

}  // namespace kohalf
