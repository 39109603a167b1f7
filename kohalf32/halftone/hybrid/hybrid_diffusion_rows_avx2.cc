// hybrid_diffusion_rows_avx2.cc: the single-plane diffusion row in AVX2,
// from the tables of hybrid_diffusion_rows.h. Compiled with -mavx2 and
// called only when the CPU has it; it shares no inline code with plain
// files (see the header).
//
// Per pixel the serial loop keeps the next cells in registers: two in
// scalar code, shifted up 16 bits so that the 32-bit sums wrap as the 16-bit
// cells do, which take the shares of offsets 1 and 2, and the sixteen after
// them in the lanes of one vector register, shifted down one lane per pixel
// (the stored cell 18 right of x comes in at the top, lane 0 goes over to
// scalar code), which take the shares of offsets 3 to 18. The backward
// part is summed later from the records.
#include <immintrin.h>

#include <cstddef>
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

// Records of the pixels from column col0 on: r (low 16 bits), the code
// record, and in the fine set the running sum of the tier-5 half residuals
// (16 bits: every use is a difference of two sums).
// Ahead of the serial loop, each pixel's entry (byte offset in the field
// arrays) and its column's modulation are put in the records too.
struct Records {
  alignas(32) int16_t r[kBuffer];
  alignas(32) uint16_t code[kBuffer];
  alignas(32) int16_t half[kBuffer];
  alignas(32) uint16_t entry[kBuffer];
  alignas(32) int32_t modulation[kBuffer];
};

// The serial state between pixels, for the pixel x to come: cell x
// complete, cell x + 1 but for pixel x's share (offset 1), both shifted up
// 16 bits, the window (lane k: cell x + 2 + k, its stored value and the
// offsets 3 and up of the pixels before x), and the running half sum.
struct Serial {
  __m256i window;
  uint32_t cell;
  uint32_t next;
  int32_t halfSum;
};

// One pixel at record `at` (column x); `incoming` is the stored cell
// x + 18. Gives the dot as -1 or 0.
//
// Latency: cell x + 1 takes pixel x's offset-1 share through two products
// made before the dot decision; cell x + 2 leaves the window for scalar code
// right away and takes the offset-2 share there, so the window's own
// products are needed only two pixels later.
template <bool kFine>
[[gnu::always_inline]] inline int32_t Step(Serial &s, Records &rec, int32_t at, const int16_t *incoming,
                                           const DiffusionTables &t) {
  constexpr int32_t kField = 512;  // e[f * kField] is field f of the pixel's entry
  // Every table is addressed from the block's start (one base register).
  const char *base = reinterpret_cast<const char *>(&t);
  const uint32_t *e = reinterpret_cast<const uint32_t *>(base + rec.entry[at]);
  const int32_t a = static_cast<int32_t>(e[kEntryLevel * kField]) + (static_cast<int32_t>(s.cell) >> 21);
  const int32_t dot = (static_cast<int32_t>(e[kEntryLastNoDot * kField]) + rec.modulation[at] - a) >> 31;
  const uint32_t mask = static_cast<uint32_t>(dot);
  const int32_t r = a - (static_cast<int32_t>(e[kEntryDotValue * kField]) & dot);
  const uint32_t code = e[kEntryCodeNoDot * kField] ^ (e[kEntryCodeFlip * kField] & mask);
  const uint32_t ua = static_cast<uint32_t>(a);
  s.cell = (s.next + e[kEntryW1NoDot * kField] * ua) +
           ((e[kEntryKdDot * kField] + e[kEntryW1Step * kField] * ua) & mask);
  rec.r[at] = static_cast<int16_t>(r);
  rec.code[at] = static_cast<uint16_t>(code);
  const uint32_t row = code >> 16;  // byte offset of the code's rows
  uint32_t second = static_cast<uint32_t>(_mm256_cvtsi256_si32(s.window));
  if constexpr (kFine) {
    s.halfSum += (r >> 1) & static_cast<int32_t>(e[kEntryHalfDot * kField]) & dot;
    rec.half[at] = static_cast<int16_t>(s.halfSum);
    // Tier-5 half shares of cell x + 2: the pixels x - 21 to x - 8.
    second += static_cast<uint32_t>(rec.half[at - 8] - rec.half[at - 22]);
  }
  const uint32_t w2 = *reinterpret_cast<const uint32_t *>(base + offsetof(DiffusionTables, second) + row);
  s.next = (second << 16) + w2 * static_cast<uint32_t>(r);
  const __m256i in = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(incoming)));
  const __m256i shifted = _mm256_alignr_epi8(_mm256_permute2x128_si256(s.window, in, 0x21), s.window, 2);
  const __m256i weights =
      _mm256_load_si256(reinterpret_cast<const __m256i *>(base + offsetof(DiffusionTables, forward) + row));
  const __m256i rv = _mm256_broadcastw_epi16(_mm_cvtsi32_si128(r));
  s.window = _mm256_add_epi16(shifted, _mm256_mullo_epi16(rv, weights));
  return dot;
}

// The final values of the cells of kBlocks blocks of sixteen from record p
// (`cells` is the cell of record 0): what every pixel from p - 1 to
// p + 15 + kReach hands them behind it, the center and the carry (dropped
// into an empty filter's cell). Records below `low` and from `high` on are
// not this row's: their cells keep their content and get added to. The
// weight rows are read once for all blocks.
template <int32_t kReach, bool kFine, int32_t kBlocks>
[[gnu::always_inline]] inline void Backward(const Records &rec, const __m256i *back, int32_t p, int16_t *cells,
                                            int32_t low, int32_t high) {
  __m256i sum[kBlocks];
  for (int32_t k = 0; k < kBlocks; ++k) sum[k] = _mm256_setzero_si256();
#pragma GCC unroll 24
  for (int32_t d = 0; d <= kReach; ++d) {
    const __m256i row = back[d + 1];
    for (int32_t k = 0; k < kBlocks; ++k) {
      const int32_t q = p + 16 * k + d;
      const __m256i w = _mm256_shuffle_epi8(row, Load(rec.code + q));
      sum[k] = _mm256_add_epi16(sum[k], _mm256_mullo_epi16(w, Load(rec.r + q)));
    }
  }
  for (int32_t k = 0; k < kBlocks; ++k) {
    const int32_t q = p + 16 * k;
    __m256i carry = _mm256_mullo_epi16(_mm256_shuffle_epi8(back[0], Load(rec.code + q - 1)), Load(rec.r + q - 1));
    if constexpr (kFine) {
      // Tier-5 halves: the carry of pixel x - 1, the center, and the
      // pixels x + 10 to x + 21.
      carry = _mm256_add_epi16(carry, _mm256_sub_epi16(Load(rec.half + q - 1), Load(rec.half + q - 2)));
      sum[k] = _mm256_add_epi16(sum[k], _mm256_sub_epi16(Load(rec.half + q), Load(rec.half + q - 1)));
      sum[k] = _mm256_add_epi16(sum[k], _mm256_sub_epi16(Load(rec.half + q + 21), Load(rec.half + q + 9)));
    }
    const __m256i empty =
        _mm256_cmpeq_epi16(Load(rec.code + q), _mm256_set1_epi16(static_cast<int16_t>(kEmptyRecord)));
    sum[k] = _mm256_add_epi16(sum[k], _mm256_andnot_si256(empty, carry));
    const int32_t lowLane = low - q;
    const int32_t highLane = high - q;
    if (lowLane > 0 || highLane < 16) {
      const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const auto clamp = [](int32_t v) { return static_cast<int16_t>(v < 0 ? 0 : v > 16 ? 16 : v); };
      const __m256i keep =
          _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(clamp(lowLane)), lanes),
                          _mm256_cmpgt_epi16(lanes, _mm256_set1_epi16(static_cast<int16_t>(clamp(highLane) - 1))));
      sum[k] = _mm256_add_epi16(sum[k], _mm256_and_si256(keep, Load(cells + q)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cells + q), sum[k]);
  }
}

// Backward over the blocks from record p while a block starts below
// `stop`, two blocks at a time; gives the record after the last block.
template <int32_t kReach, bool kFine>
int32_t BackwardRange(const Records &rec, const __m256i *back, int32_t p, int32_t stop, int16_t *cells, int32_t low,
                      int32_t high) {
  for (; p + 16 < stop; p += 32) Backward<kReach, kFine, 2>(rec, back, p, cells, low, high);
  if (p < stop) {
    Backward<kReach, kFine, 1>(rec, back, p, cells, low, high);
    p += 16;
  }
  return p;
}

template <DiffusionStep kStep>
[[gnu::always_inline]] inline uint32_t SourceByte(const uint8_t *src, uint32_t i) {
  if constexpr (kStep == DiffusionStep::kDoubled) return src[i >> 1];
  if constexpr (kStep == DiffusionStep::kPaired) {
    const uint32_t c0 = src[2 * i], c1 = src[2 * i + 1];
    return c0 > c1 ? c0 : c1;
  }
  return src[i];
}

// The entries and modulations of pixels i to i + n - 1 into records from
// `at` on; single source bytes sixteen at a time.
template <DiffusionStep kStep>
void PrepareRecords(Records &rec, int32_t at, uint32_t i, uint32_t n, const uint8_t *src,
                    const DiffusionTables &t, uint32_t startX, uint32_t periodMask) {
  uint32_t j = 0;
  if constexpr (kStep == DiffusionStep::kSingle) {
    for (; j + 16 <= n; j += 16) {
      const uint32_t k = (startX + i + j) & periodMask;
      const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i + j)));
      const __m256i offset = _mm256_add_epi16(_mm256_slli_epi16(c, 2), Load(t.columnEntries + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(rec.entry + at + j), offset);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(rec.modulation + at + j), Load(t.columnModulation + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(rec.modulation + at + j + 8),
                          Load(t.columnModulation + k + 8));
    }
  }
  for (; j < n; ++j) {
    const uint32_t k = (startX + i + j) & periodMask;
    rec.entry[at + j] = static_cast<uint16_t>(SourceByte<kStep>(src, i + j) * 4 + t.columnEntries[k]);
    rec.modulation[at + j] = t.columnModulation[k];
  }
}

// The entries of every (b, c), eight source bytes at a time. A level of 0
// takes tier 0 (the empty filter) and a threshold no sum reaches.
void BuildEntries(const DiffusionRowCall &call) {
  DiffusionTables &t = *call.tables;
  alignas(32) int32_t lastNoDot[256], dotValue[256];
  for (int32_t c = 0; c < 256; ++c) {
    const int32_t v = static_cast<uint8_t>(call.curve[c]);
    lastNoDot[c] = call.diffusionThreshold[v] - 1;
    dotValue[c] = call.dotValue[v];
  }
  const __m256i never = _mm256_set1_epi32(kDiffusionNeverDots);
  const __m256i one = _mm256_set1_epi32(1);
  for (int32_t b = 0; b < 2; ++b) {
    const __m256i above0 = _mm256_set1_epi32(call.limits[0] + 1);
    const __m256i above1 = _mm256_set1_epi32(call.limits[1] + 1);
    const __m256i above2 = _mm256_set1_epi32(call.limits[2] + 1);
    const __m256i above3 = _mm256_set1_epi32(call.l3[b] + 1);
    __m256i fields[kFilterFieldCount];
    for (int32_t f = 0; f < kFilterFieldCount; ++f) fields[f] = Load(call.filters[b][f]);
    for (int32_t c = 0; c < 256; c += 8) {
      const __m256i v =
          _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(call.curve + c)));
      // 1 + (v <= L0) + (v <= L1) + (v <= L2) + (v <= L3'), 0 for v 0.
      __m256i tier = _mm256_sub_epi32(one, _mm256_add_epi32(_mm256_add_epi32(_mm256_cmpgt_epi32(above0, v),
                                                                              _mm256_cmpgt_epi32(above1, v)),
                                                             _mm256_add_epi32(_mm256_cmpgt_epi32(above2, v),
                                                                              _mm256_cmpgt_epi32(above3, v))));
      const __m256i zero = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
      tier = _mm256_andnot_si256(zero, tier);
      const __m256i dv = Load(dotValue + c);
      const __m256i w1Dot = _mm256_permutevar8x32_epi32(fields[kFilterW1Dot], tier);
      const int32_t i = 256 * b + c;
      auto store = [&](int32_t field, __m256i value) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(&t.entry[field][i]), value);
      };
      store(kEntryLevel, v);
      store(kEntryLastNoDot, _mm256_blendv_epi8(Load(lastNoDot + c), never, zero));
      store(kEntryDotValue, dv);
      store(kEntryW1NoDot, _mm256_permutevar8x32_epi32(fields[kFilterW1NoDot], tier));
      store(kEntryW1Step, _mm256_permutevar8x32_epi32(fields[kFilterW1Step], tier));
      store(kEntryKdDot, _mm256_slli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), w1Dot), dv), 16));
      store(kEntryCodeNoDot, _mm256_permutevar8x32_epi32(fields[kFilterCodeNoDot], tier));
      store(kEntryCodeFlip, _mm256_permutevar8x32_epi32(fields[kFilterCodeFlip], tier));
      store(kEntryHalfDot, _mm256_permutevar8x32_epi32(fields[kFilterHalfDot], tier));
    }
  }
}

template <DiffusionStep kStep, int32_t kReach, bool kFine>
void Run(const DiffusionRowCall &call) {
  const DiffusionTables &t = *call.tables;
  const uint32_t periodMask = call.period - 1;
  int16_t *line = call.line;
  const uint8_t *src = call.source;
  const uint32_t count = call.pixelCount;
  const uint32_t startX = call.startX;
  const int32_t end = static_cast<int32_t>(startX + count);

  Records rec;
  for (int32_t i = 0; i < kLead; ++i) {
    rec.r[i] = 0;
    rec.code[i] = kEmptyRecord;
    rec.half[i] = 0;
  }
  int32_t col0 = static_cast<int32_t>(startX) - kLead;  // column of record 0
  int32_t fill = kLead;                                 // record of the next pixel
  int32_t gather = kLead - 24;                          // first record whose cell is not written yet
  __m256i back[kReach + 2];
  for (int32_t d = 0; d < kReach + 2; ++d) back[d] = Load(call.weights->backward[d]);

  Serial s;
  s.window = Load(line + startX + 2);
  s.cell = static_cast<uint32_t>(static_cast<uint16_t>(line[startX])) << 16;
  s.next = static_cast<uint32_t>(static_cast<uint16_t>(line[startX + 1])) << 16;
  s.halfSum = 0;

  // Output: most significant bit first from bitOffset, the bits ahead of it
  // kept; a partly filled last byte gets 0 after the last pixel.
  uint8_t *out = call.destination;
  uint32_t mask = 0x80u >> call.bitOffset;
  uint32_t acc = call.bitOffset != 0 ? out[0] & ((0xFF00u >> call.bitOffset) & 0xFFu) : 0u;
  uint32_t i = 0;
  while (i < count) {
    if (fill > kFillLimit - 16) {
      // Writes every cell whose records are complete, then moves the
      // records still needed to the front.
      int16_t *cells = line + col0;
      const int32_t low = static_cast<int32_t>(startX) - col0, high = end - col0;
      // A block from record p needs the records up to p + 37.
      const int32_t blocks = fill - 38 < gather ? 0 : (fill - 38 - gather) / 16 + 1;
      gather = BackwardRange<kReach, kFine>(rec, back, gather, gather + 16 * blocks, cells, low, high);
      const int32_t from = gather - kLead;
      const size_t kept = static_cast<size_t>(fill - from);
      std::memmove(rec.r, rec.r + from, kept * sizeof(rec.r[0]));
      std::memmove(rec.code, rec.code + from, kept * sizeof(rec.code[0]));
      if constexpr (kFine) std::memmove(rec.half, rec.half + from, kept * sizeof(rec.half[0]));
      col0 += from;
      fill -= from;
      gather -= from;
    }
    // Pixels until the records are full: single ones up to a byte
    // boundary and at the end, whole bytes between.
    // Runs that do not end the row end on a byte boundary, so that single
    // pixels are only made at the row's ends.
    const uint32_t room = static_cast<uint32_t>(kFillLimit + 1 - fill);
    const uint32_t n = count - i <= room ? count - i : room - ((static_cast<uint32_t>(call.bitOffset) + i + room) & 7);
    PrepareRecords<kStep>(rec, fill, i, n, src, t, startX, periodMask);
    i += n;
    const int32_t stop = fill + static_cast<int32_t>(n);
    const int16_t *incoming = line + col0 + 18;
    auto single = [&](int32_t at) {
      if (Step<kFine>(s, rec, at, incoming + at, t) != 0) acc |= mask;
      mask >>= 1;
      if (mask == 0) {
        *out++ = static_cast<uint8_t>(acc);
        acc = 0;
        mask = 0x80;
      }
    };
    for (; fill < stop && mask != 0x80; ++fill) single(fill);
    for (; fill + 8 <= stop; fill += 8) {
      uint32_t byte = 0;
#pragma GCC unroll 8
      for (int32_t j = 0; j < 8; ++j) {
        byte = (byte << 1) - static_cast<uint32_t>(Step<kFine>(s, rec, fill + j, incoming + fill + j, t));
      }
      *out++ = static_cast<uint8_t>(byte);
    }
    for (; fill < stop; ++fill) single(fill);
  }
  if (mask != 0x80) *out = static_cast<uint8_t>(acc);

  // The rest of the row's cells, then the cells right of it, which only
  // received forward shares: cell end from the register, the next sixteen
  // from the lanes, and in the fine set the tier-5 halves up to end + 22.
  for (int32_t j = 0; j < kPad; ++j) {
    rec.r[fill + j] = 0;
    rec.code[fill + j] = kEmptyRecord;
    rec.half[fill + j] = static_cast<int16_t>(s.halfSum);
  }
  {
    int16_t *cells = line + col0;
    const int32_t low = static_cast<int32_t>(startX) - col0, high = end - col0;
    gather = BackwardRange<kReach, kFine>(rec, back, gather, fill, cells, low, high);
  }
  line[end] = static_cast<int16_t>(s.cell >> 16);
  line[end + 1] = static_cast<int16_t>(s.next >> 16);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(line + end + 2), s.window);
  if constexpr (kFine) {
    for (int32_t x = end + 2; x <= end + 22; ++x) {
      const int32_t p = x - col0;
      line[x] = static_cast<int16_t>(line[x] + rec.half[p - 10] - rec.half[p - 24]);
    }
  }
}

template <DiffusionStep kStep, int32_t kReach, bool kFine>
void BuildAndRun(const DiffusionRowCall &call) {
  BuildEntries(call);
  Run<kStep, kReach, kFine>(call);
}

}  // namespace

// [set][step], in the order of DiffusionSet and DiffusionStep.
const DiffusionRowLoop kDiffusionRowLoopsAvx2[3][3] = {
    {BuildAndRun<DiffusionStep::kSingle, kDiffusionReachStandard, false>,
     BuildAndRun<DiffusionStep::kDoubled, kDiffusionReachStandard, false>,
     BuildAndRun<DiffusionStep::kPaired, kDiffusionReachStandard, false>},
    {BuildAndRun<DiffusionStep::kSingle, kDiffusionReachFine, true>,
     BuildAndRun<DiffusionStep::kDoubled, kDiffusionReachFine, true>,
     BuildAndRun<DiffusionStep::kPaired, kDiffusionReachFine, true>},
    {BuildAndRun<DiffusionStep::kSingle, kDiffusionReachTall, false>,
     BuildAndRun<DiffusionStep::kDoubled, kDiffusionReachTall, false>,
     BuildAndRun<DiffusionStep::kPaired, kDiffusionReachTall, false>},
};
static_assert(static_cast<int>(DiffusionSet::kFine) == 1 && static_cast<int>(DiffusionSet::kTall) == 2);
static_assert(static_cast<int>(DiffusionStep::kDoubled) == 1 && static_cast<int>(DiffusionStep::kPaired) == 2);

}  // namespace kohalf
