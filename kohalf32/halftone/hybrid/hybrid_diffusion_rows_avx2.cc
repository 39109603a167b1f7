// hybrid_diffusion_rows_avx2.cc: the single-plane diffusion row in AVX2,
// from the tables of hybrid_diffusion_rows.h. Compiled with -mavx2 and
// called only when the CPU has it; it shares no inline code with plain
// files (see the header).
//
// Per pixel the serial loop keeps the next cell's value in a register,
// shifted up 16 bits so that the 32-bit sums wrap as the 16-bit cells do:
// the share of cell x + 1 (offset 1) is added in scalar code, chosen after
// the dot decision between two products made before it. Offsets 2 to 17
// are one vector register of sixteen 16-bit lanes (lane k: the cell two
// right of x plus k), shifted down one lane per pixel; lane 0 then joins the
// cell after next. The backward part is summed later from the records.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "kohalf32/halftone/hybrid/hybrid_diffusion_rows.h"

namespace kohalf {
namespace {

constexpr int32_t kLead = 32;    // empty records ahead of the first pixel
constexpr int32_t kBuffer = 352;
constexpr int32_t kPad = 48;     // empty records after the last pixel
constexpr int32_t kFillLimit = kBuffer - kPad - 8;
constexpr uint16_t kEmptyRecord = 0x8000;  // code 0

inline __m256i Load(const void *p) { return _mm256_loadu_si256(static_cast<const __m256i *>(p)); }

template <DiffusionStep kStep, int32_t kReach, bool kFine>
void Run(const DiffusionRowCall &call) {
  const DiffusionEntry *entries = call.entries;
  const DiffusionColumn *columns = call.columns;
  const uint32_t periodMask = call.period - 1;
  const char *forward = reinterpret_cast<const char *>(call.weights->forward);
  int16_t *line = call.line;
  const uint8_t *src = call.source;
  const uint32_t count = call.pixelCount;
  const int32_t startX = static_cast<int32_t>(call.startX);
  const int32_t end = startX + static_cast<int32_t>(count);

  // Records of the pixels from column col0 on: r (low 16 bits), the code
  // record, and in the fine set the running sum of the tier-5 half
  // residuals (16 bits: every use is a difference of two sums).
  alignas(32) int16_t rs[kBuffer];
  alignas(32) uint16_t codes[kBuffer];
  alignas(32) int16_t halves[kFine ? kBuffer : 1];
  for (int32_t i = 0; i < kLead; ++i) {
    rs[i] = 0;
    codes[i] = kEmptyRecord;
    if constexpr (kFine) halves[i] = 0;
  }
  int32_t col0 = startX - kLead;
  int32_t fill = kLead;         // record of the next pixel
  int32_t gather = kLead - 24;  // first record whose cell is not written yet

  __m256i back[kReach + 2];
  for (int32_t d = 0; d < kReach + 2; ++d) back[d] = Load(call.weights->backward[d]);

  __m256i window = _mm256_setzero_si256();
  uint32_t cell = static_cast<uint32_t>(static_cast<uint16_t>(line[startX])) << 16;
  uint32_t base = static_cast<uint32_t>(static_cast<uint16_t>(line[startX + 1])) << 16;
  int32_t halfSum = 0;

  // One pixel from source byte c at column index k; gives the dot.
  auto pixel = [&](uint32_t c, uint32_t k) -> uint32_t {
    const int32_t x = col0 + fill;
    const DiffusionColumn column = columns[k];
    const DiffusionEntry &e = entries[c + static_cast<uint32_t>(column.entryOffset)];
    const int32_t a = e.level + (static_cast<int32_t>(cell) >> 21);
    const bool dot = a >= e.threshold + column.modulation;
    const int32_t r = a - (dot ? e.dotValue : 0);
    const uint32_t code = dot ? e.codeDot : e.codeNoDot;
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t noDot = base + e.w1NoDot * ua;
    const uint32_t withDot = base + e.kdDot + e.w1Dot * ua;
    cell = dot ? withDot : noDot;
    rs[fill] = static_cast<int16_t>(r);
    codes[fill] = static_cast<uint16_t>(code);
    uint32_t next = static_cast<uint16_t>(line[x + 2]);
    if constexpr (kFine) {
      halfSum += (r >> 1) & (static_cast<int32_t>(code << 7) >> 31);
      halves[fill] = static_cast<int16_t>(halfSum);
      // Tier-5 half shares of cell x + 2: the pixels x - 21 to x - 8.
      next += static_cast<uint32_t>(halves[fill - 8] - halves[fill - 22]);
    }
    const __m256i shifted =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(window, window, 0x81), window, 2);
    const __m256i row = _mm256_load_si256(reinterpret_cast<const __m256i *>(forward + (code >> 16)));
    window = _mm256_add_epi16(shifted, _mm256_mullo_epi16(_mm256_set1_epi16(static_cast<int16_t>(r)), row));
    base = (next + static_cast<uint32_t>(_mm256_cvtsi256_si32(window))) << 16;
    ++fill;
    return dot ? 1u : 0u;
  };

  // The final values of the sixteen cells from record p: what every pixel
  // from p - 1 to p + 15 + kReach hands them behind it, the center and the
  // carry (dropped into an empty filter's cell). Cells left of startX and
  // from end on are not this row's: they keep their content and get added to.
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  auto backward = [&](int32_t p) {
    __m256i sum = _mm256_setzero_si256();
#pragma GCC unroll 24
    for (int32_t d = 0; d <= kReach; ++d) {
      const __m256i w = _mm256_shuffle_epi8(back[d + 1], Load(codes + p + d));
      sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(w, Load(rs + p + d)));
    }
    __m256i carry = _mm256_mullo_epi16(_mm256_shuffle_epi8(back[0], Load(codes + p - 1)), Load(rs + p - 1));
    if constexpr (kFine) {
      // Tier-5 halves: the carry of pixel x - 1, the center, and the
      // pixels x + 10 to x + 21.
      carry = _mm256_add_epi16(carry, _mm256_sub_epi16(Load(halves + p - 1), Load(halves + p - 2)));
      sum = _mm256_add_epi16(sum, _mm256_sub_epi16(Load(halves + p), Load(halves + p - 1)));
      sum = _mm256_add_epi16(sum, _mm256_sub_epi16(Load(halves + p + 21), Load(halves + p + 9)));
    }
    const __m256i empty =
        _mm256_cmpeq_epi16(Load(codes + p), _mm256_set1_epi16(static_cast<int16_t>(kEmptyRecord)));
    sum = _mm256_add_epi16(sum, _mm256_andnot_si256(empty, carry));
    const int32_t x = col0 + p;
    int16_t *cells = line + x;
    const int32_t low = startX - x;
    const int32_t high = end - x;
    if (low > 0 || high < 16) {
      const int16_t lowLane = static_cast<int16_t>(low < 0 ? 0 : low > 16 ? 16 : low);
      const int16_t highLane = static_cast<int16_t>(high < 0 ? 0 : high > 16 ? 16 : high);
      const __m256i keep = _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(lowLane), lanes),
                                           _mm256_cmpgt_epi16(lanes, _mm256_set1_epi16(highLane - 1)));
      sum = _mm256_add_epi16(sum, _mm256_and_si256(keep, Load(cells)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cells), sum);
  };

  // Writes every cell whose records are complete, then moves the records
  // still needed to the front.
  auto flush = [&]() {
    while (gather + 16 + 22 <= fill) {
      backward(gather);
      gather += 16;
    }
    const int32_t from = gather - kLead;
    const size_t kept = static_cast<size_t>(fill - from);
    std::memmove(rs, rs + from, kept * sizeof(rs[0]));
    std::memmove(codes, codes + from, kept * sizeof(codes[0]));
    if constexpr (kFine) std::memmove(halves, halves + from, kept * sizeof(halves[0]));
    col0 += from;
    fill -= from;
    gather -= from;
  };

  auto sourceByte = [&](uint32_t i) -> uint32_t {
    if constexpr (kStep == DiffusionStep::kDoubled) return src[i >> 1];
    if constexpr (kStep == DiffusionStep::kPaired) {
      const uint32_t c0 = src[2 * i], c1 = src[2 * i + 1];
      return c0 > c1 ? c0 : c1;
    }
    return src[i];
  };

  // Output: most significant bit first from bitOffset, the bits ahead of it
  // kept; a partly filled last byte gets 0 after the last pixel.
  uint8_t *out = call.destination;
  uint32_t mask = 0x80u >> call.bitOffset;
  uint32_t acc = call.bitOffset != 0 ? out[0] & ((0xFF00u >> call.bitOffset) & 0xFFu) : 0u;
  uint32_t i = 0;
  for (; i < count && mask != 0x80; ++i) {
    if (fill > kFillLimit) flush();
    if (pixel(sourceByte(i), (call.startX + i) & periodMask) != 0) acc |= mask;
    mask >>= 1;
    if (mask == 0) {
      *out++ = static_cast<uint8_t>(acc);
      acc = 0;
      mask = 0x80;
    }
  }
  for (; i + 8 <= count; i += 8) {
    if (fill > kFillLimit) flush();
    const uint32_t k = (call.startX + i) & periodMask;
    uint32_t byte = 0;
#pragma GCC unroll 8
    for (uint32_t j = 0; j < 8; ++j) byte = byte << 1 | pixel(sourceByte(i + j), k + j);
    *out++ = static_cast<uint8_t>(byte);
  }
  for (; i < count; ++i) {
    if (fill > kFillLimit) flush();
    if (pixel(sourceByte(i), (call.startX + i) & periodMask) != 0) acc |= mask;
    mask >>= 1;
  }
  if (mask != 0x80) *out = static_cast<uint8_t>(acc);

  // The rest of the row's cells, then the cells right of it, which only
  // received forward shares: cell end from the register, the next sixteen
  // from the lanes, and in the fine set the tier-5 halves up to end + 22.
  for (int32_t j = 0; j < kPad; ++j) {
    rs[fill + j] = 0;
    codes[fill + j] = kEmptyRecord;
    if constexpr (kFine) halves[fill + j] = static_cast<int16_t>(halfSum);
  }
  while (gather < fill) {
    backward(gather);
    gather += 16;
  }
  line[end] = static_cast<int16_t>(cell >> 16);
  alignas(32) int16_t tail[16];
  _mm256_store_si256(reinterpret_cast<__m256i *>(tail), window);
  for (int32_t k = 0; k < 16; ++k) line[end + 1 + k] = static_cast<int16_t>(line[end + 1 + k] + tail[k]);
  if constexpr (kFine) {
    for (int32_t x = end + 1; x <= end + 22; ++x) {
      const int32_t p = x - col0;
      line[x] = static_cast<int16_t>(line[x] + halves[p - 10] - halves[p - 24]);
    }
  }
}

template <DiffusionStep kStep>
void RunFor(const DiffusionRowCall &call) {
  switch (call.set) {
    case DiffusionSet::kFine: return Run<kStep, kDiffusionReachFine, true>(call);
    case DiffusionSet::kTall: return Run<kStep, kDiffusionReachTall, false>(call);
    case DiffusionSet::kStandard: return Run<kStep, kDiffusionReachStandard, false>(call);
  }
}

}  // namespace

void DiffuseRowAvx2(const DiffusionRowCall &call) {
  switch (call.step) {
    case DiffusionStep::kSingle: return RunFor<DiffusionStep::kSingle>(call);
    case DiffusionStep::kDoubled: return RunFor<DiffusionStep::kDoubled>(call);
    case DiffusionStep::kPaired: return RunFor<DiffusionStep::kPaired>(call);
  }
}

}  // namespace kohalf
