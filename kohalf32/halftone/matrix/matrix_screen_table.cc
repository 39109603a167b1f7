// matrix_screen_table.cc: the text screen table and the coverage-limit,
// grid-index and primary-pattern tables built from it.
//
// Text format: lines end with CR and one further byte (skipped unseen); the
// first line is a heading; fields are separated by spaces or tabs and end
// only where a space or tab follows, so CR and LF belong to a field that is
// not followed by a blank.
#include "kohalf32/halftone/matrix/matrix_screen_table.h"

#include <cstddef>

#include "kohalf32/entry/block_slots.h"
#include "kohalf32/entry/forms.h"
#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/matrix/matrix_kernels.h"
#include "kohalf32/halftone/matrix/matrix_object.h"
#include "kohalf32/halftone/matrix/matrix_request_list.h"
#include "kohalf32/halftone/matrix/matrix_resources.h"

namespace kohalf {
namespace {

constexpr int kCarriageReturn = '\r';

bool IsBlank(int ch) { return ch == ' ' || ch == '\t'; }

// A forward scanner over the table; every step that would read past the
// bytes of a sized resource fails, which the parser reports as 768.
struct ScreenScanner {
  ByteReader data;
  size_t pos = 0;

  // Skips to just past the CR and the byte after it.
  bool SkipLine() {
    for (;;) {
      const int ch = data.Peek(pos);
      if (ch < 0) return false;
      ++pos;
      if (ch == kCarriageReturn) break;
    }
    ++pos;  // the line feed, not looked at
    return true;
  }

  bool SkipBlanks() {
    for (;;) {
      const int ch = data.Peek(pos);
      if (ch < 0) return false;
      if (!IsBlank(ch)) return true;
      ++pos;
    }
  }

  // Blanks, then one field up to (not including) the blank that ends it.
  bool ReadField(size_t &start, size_t &end) {
    if (!SkipBlanks()) return false;
    start = pos;
    for (;;) {
      const int ch = data.Peek(pos);
      if (ch < 0) return false;
      if (IsBlank(ch)) break;
      ++pos;
    }
    end = pos;
    return true;
  }

  // Digit by digit without checks: a minus anywhere makes the value
  // negative, every other byte adds (byte - 48) to ten times the value.
  // The arithmetic wraps at 32 bits.
  int32_t Number(size_t start, size_t end) const {
    uint32_t value = 0;
    bool negative = false;
    for (size_t i = start; i < end; ++i) {
      const uint8_t ch = data.U8(i);
      if (ch == '-') {
        negative = true;
      } else {
        value = value * 10u + static_cast<uint32_t>(ch) - 48u;
      }
    }
    return static_cast<int32_t>(negative ? 0u - value : value);
  }

  bool BeginsWithEnd(size_t start, size_t end) const {
    return end - start >= 3 && data.U8(start) == 'E' && data.U8(start + 1) == 'N' &&
           data.U8(start + 2) == 'D';
  }
};

// Allocates a zero-filled block from the slots and locks it; null on
// failure (a failed allocation has released every slot).
uint8_t *NewTable(MatrixHalftoner &h, uint32_t bytes, MemHandle &handle) {
  void *block = BlockSlotsAlloc(h.blockSlots, bytes, true);
  if (block == nullptr) return nullptr;
  handle = block;
  return static_cast<uint8_t *>(BlockSlotsLock(h.blockSlots, block));
}

bool IsMatrixId(int16_t id) { return id >= 300 && id <= 399; }

}  // namespace

StatusCode ParseScreenTable(ByteReader data, int32_t selector, ScreenSelection &selection) {
  ScreenScanner scan{data};
  if (!scan.SkipLine()) return kStatusNoUsableEntry;
  size_t start = 0;
  size_t end = 0;
  for (;;) {
    if (!scan.ReadField(start, end)) return kStatusNoUsableEntry;
    if (scan.BeginsWithEnd(start, end)) return kStatusNoUsableEntry;
    if (scan.Number(start, end) == selector) break;
    if (!scan.SkipLine()) return kStatusNoUsableEntry;
  }
  int32_t fields[5];
  for (int32_t &field : fields) {
    if (!scan.ReadField(start, end)) return kStatusNoUsableEntry;
    field = scan.Number(start, end);
  }
  selection.kernelType = fields[0];
  selection.coverageMatrixId = static_cast<int16_t>(fields[1]);
  selection.colorDitherMatrixId = static_cast<int16_t>(fields[2]);
  selection.thresholdMatrixId = static_cast<int16_t>(fields[3]);
  selection.ditherColumnOffset = static_cast<int16_t>(fields[4]);
  return kStatusOk;
}

bool BuildCoverageLimit(int32_t inkLevel, int32_t totalInk, uint8_t *out) {
  // Signed integer arithmetic truncating toward zero. The products stay far
  // inside 32 bits for 16-bit B and C; 64-bit intermediates only keep the
  // compiler from assuming otherwise.
  const int64_t b = inkLevel;
  const int64_t c = totalInk;
  int64_t p = 70 * c / 100;
  if (b == 0 || 3 * b == p) return false;
  const int64_t e = 255 * c;
  const int64_t high = e / (3 * b);    // H
  const int64_t middle = e / (2 * b);  // M
  const int64_t last = e / 765;        // Z
  int64_t o = high + (-b) * (high - 255) / (3 * b - p);
  if (o >= middle) o = middle;
  if (p > 255) p = 255;

  for (int64_t i = 0; i < static_cast<int64_t>(kCoverageLimitBytes); ++i) {
    int64_t level;
    if (b < 255) {
      const int64_t n = 9 * b / 10;
      if (i < n) {
        level = 255;
      } else if (i < 255) {
        level = b + (i - 255) * (b - 255) / (255 - n);
      } else if (i < 2 * b) {
        level = o + (i - 2 * b) * (o - b) / (2 * b - 255);
      } else if (i < 3 * b) {
        level = high + (i - 3 * b) * (high - o) / b;
      } else if (i < 765) {
        level = last + (last - high) * (i - 765) / (765 - 3 * b);
      } else {
        level = last;
      }
    } else {
      if (i < p) {
        level = 255;
      } else if (i < 2 * b) {
        level = o + (i - 2 * b) * (o - 255) / (2 * b - p);
      } else if (i < 3 * b) {
        level = high + (i - 3 * b) * (high - o) / b;
      } else {
        level = high;
      }
    }
    out[i] = static_cast<uint8_t>(level);
  }
  return true;
}

void BuildGridIndex(uint8_t *out) {
  const int32_t *grid = kMatrixGridValues;
  int32_t k = 1;
  for (int32_t v = 0; v < 255; ++v) {
    if (v == grid[k]) ++k;
    out[2 * v] = static_cast<uint8_t>(k - 1);
    out[2 * v + 1] = static_cast<uint8_t>((v - grid[k - 1]) * 255 / (grid[k] - grid[k - 1]));
  }
  out[510] = kMatrixGridCount - 1;
  out[511] = 0;
}

void BuildPrimaryPattern(uint16_t inkLevel, uint16_t totalInk, uint8_t *out) {
  const auto l = static_cast<uint8_t>(inkLevel);
  const auto s = static_cast<uint8_t>(static_cast<uint8_t>(totalInk) >> 1);
  // Colors: bit 0 component 1 dark, bit 1 component 2, bit 2 component 3.
  const uint8_t pattern[4][8] = {
      {0, l, 0, s, 0, s, 0, 0},  // plane 0, cyan
      {0, 0, l, s, 0, 0, s, 0},  // plane 1, magenta
      {0, 0, 0, 0, l, s, s, 0},  // plane 2, yellow
      {0, 0, 0, 0, 0, 0, 0, l},  // plane 3, black
  };
  for (int plane = 0; plane < 4; ++plane) {
    for (int color = 0; color < 8; ++color) out[plane * 8 + color] = pattern[plane][color];
  }
}

StatusCode ScreenTableHandler(MatrixHalftoner &h, int32_t, ByteReader data) {
  ScreenSelection *selection =
      static_cast<ScreenSelection *>(BlockSlotsLock(h.blockSlots, h.selectionHandle));
  if (selection == nullptr) return kStatusGeneralFailure;
  h.selection = selection;
  const StatusCode parsed = ParseScreenTable(data, h.selector, *selection);
  if (parsed != kStatusOk) return parsed;
  // Single-plane objects always use the gray kernel; field 2 was still read.
  if (h.params.colorInput == 0) selection->kernelType = 9;

  h.coverageLimit = NewTable(h, kCoverageLimitBytes, h.coverageLimitHandle);
  if (h.coverageLimit == nullptr) return kStatusGeneralFailure;
  if (!BuildCoverageLimit(h.inkLevel, h.totalInk, h.coverageLimit)) return kStatusGeneralFailure;
  h.gridIndex = NewTable(h, kGridIndexBytes, h.gridIndexHandle);
  if (h.gridIndex == nullptr) return kStatusGeneralFailure;
  BuildGridIndex(h.gridIndex);
  h.primaryPattern = NewTable(h, kPrimaryPatternBytes, h.primaryPatternHandle);
  if (h.primaryPattern == nullptr) return kStatusGeneralFailure;
  BuildPrimaryPattern(h.inkLevel, h.totalInk, h.primaryPattern);

  h.kernel = MatrixKernelFor(selection->kernelType, BestForm());
  if (h.kernel == nullptr) return kStatusNotNow;

  (void)BlockSlotsUnlock(h.blocksLocked, selection);
  (void)BlockSlotsUnlock(h.blocksLocked, h.coverageLimit);
  (void)BlockSlotsUnlock(h.blocksLocked, h.gridIndex);
  (void)BlockSlotsUnlock(h.blocksLocked, h.primaryPattern);

  selection = static_cast<ScreenSelection *>(BlockSlotsLock(h.blockSlots, h.selectionHandle));
  if (selection == nullptr) return kStatusGeneralFailure;
  h.selection = selection;
  const struct {
    int16_t id;
    ResourceHandler handler;
  } matrices[3] = {
      {selection->coverageMatrixId, CoverageMatrixHandler},
      {selection->colorDitherMatrixId, ColorDitherMatrixHandler},
      {selection->thresholdMatrixId, ThresholdMatrixHandler},
  };
  for (const auto &matrix : matrices) {
    if (matrix.id == 0) continue;
    if (!IsMatrixId(matrix.id)) return kStatusGeneralFailure;
    if (!RequestListAdd(*h.requests, matrix.id, &h, matrix.handler)) {
      return kStatusGeneralFailure;
    }
  }
  return kStatusOk;
}

}  // namespace kohalf
