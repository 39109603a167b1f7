// hybrid_resources.cc: the three resource steps of the hybrid halftoner:
// identifier list and error lines, color table (regrid or level curve),
// threshold matrix and the per-level tables.
//
// Every resource is read through the bounded reader; a resource shorter than
// its own header bytes say is refused with 768 before anything of its step is
// allocated. A refused step leaves the object unusable for band calls.
#include <cstring>

#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/hybrid/hybrid_halftoner.h"
#include "kohalf32/halftone/hybrid/hybrid_object.h"
#include "kohalf32/halftone/hybrid/hybrid_tables.h"

namespace kohalf {
namespace {

constexpr int32_t kMaxIdentifiers = 15;
constexpr int32_t kGridPoints = 32;

// Releases every slot, then reports `status` (a release failure cannot be
// reported on top of it: the first cause is the one the caller needs).
StatusCode ReleaseAndFail(HybridHalftoner &h, StatusCode status) {
  (void)HybridSlotsReleaseAll(h);
  return status;
}

int32_t ErrorLinesWanted(const HalftoneParams &p) {
  if (p.method == 0 || p.method == 3) {
    return (p.colorInput != 0 && (p.variant == 0 || p.variant == 2)) ? 1 : 0;
  }
  return p.colorInput != 0 ? 4 : 1;
}

// Matrix for the wide pair (Y twice as coarse as X): entry 2, else entry 1.
int32_t ChosenMatrixId(const HybridHalftoner &h) {
  return TwiceEquals(h.params.resolutionY, h.params.resolutionX) ? h.resourceIds[2]
                                                                 : h.resourceIds[1];
}

StatusCode StepIdentifierList(HybridHalftoner &h, ByteReader data, int32_t *nextResourceId) {
  const int32_t lines = ErrorLinesWanted(h.params);
  h.errorLineCount = lines;
  int32_t count = 0;
  for (;; ++count) {
    if (!data.Has(2 * static_cast<size_t>(count), 2)) return kStatusNoUsableEntry;
    const auto id = static_cast<int16_t>(data.Le16(2 * static_cast<size_t>(count)));
    if (id == -1) break;
    if (count == kMaxIdentifiers) return kStatusNoUsableEntry;
    h.resourceIds[count] = id;
  }
  h.resourceIds[count] = -1;
  *nextResourceId = h.resourceIds[0];

  if (lines > 0) {
    // A negative row width would size the lines negative and let the reset
    // clear past them; the 16-bit caller can never send one.
    if (h.params.maxPixels < 0) return kStatusBadParameters;
    // 2 bytes per column, 30 spare cells in front and room behind.
    const int64_t lineBytes = ((2 * static_cast<int64_t>(h.params.maxPixels) + 119) & ~3LL) + 4;
    if (lineBytes > INT32_MAX) return kStatusNoMemory;
    const auto size = static_cast<uint32_t>(lineBytes);
    if (65535 / lines >= lineBytes) {
      const StatusCode status = HybridSlotAllocate(h, kSlotErrorLine0, lines * size, true);
      if (status != kStatusOk) return ReleaseAndFail(h, status);
      auto *block = static_cast<uint8_t *>(h.slots[kSlotErrorLine0].data);
      for (int32_t k = 1; k < lines; ++k) {
        HybridSlotCarve(h, kSlotErrorLine0 + k, block + k * size, static_cast<int32_t>(size));
      }
    } else {
      for (int32_t k = 0; k < lines; ++k) {
        const StatusCode status = HybridSlotAllocate(h, kSlotErrorLine0 + k, size, true);
        if (status != kStatusOk) return ReleaseAndFail(h, status);
      }
    }
  }
  for (int32_t k = lines; k < 4; ++k) h.slots[kSlotErrorLine0 + k] = MemorySlot{};
  return kStatusOk;
}

// The source of the regrid must be a table the kernels can read: a grid of
// 2..32 valid points, the same count on all three axes, and at least the
// four ink bytes per node that the kernels take.
bool RegridSourceUsable(const LutBlock &lut) {
  return lut.gridCount2 == lut.gridCount1 && lut.gridCount3 == lut.gridCount1 &&
         HybridGridValid(lut.axis1, lut.gridCount1) && lut.channelCount >= 4;
}

StatusCode StepColorTable(HybridHalftoner &h, ByteReader data, int32_t *nextResourceId) {
  const int32_t matrixId = ChosenMatrixId(h);
  if (matrixId == -1) return kStatusNoUsableEntry;
  *nextResourceId = matrixId;

  if (h.params.colorInput == 0) {
    const StatusCode status = HybridSlotAllocate(h, kSlotLutTable, 512, false);
    if (status != kStatusOk) return ReleaseAndFail(h, status);
    int16_t *curve = LevelCurve(h);
    for (int i = 0; i < 256; ++i) curve[i] = h.lut.grayToLastChannel[i];
    return kStatusOk;
  }

  const LutBlock source = h.lut;
  if (source.gridTableHandle == nullptr || source.gridTable == nullptr) {
    return ReleaseAndFail(h, kStatusBadParameters);
  }
  if (!RegridSourceUsable(source)) return ReleaseAndFail(h, kStatusBadParameters);

  uint8_t points[kGridPoints];
  int32_t count;
  if (h.params.method == 0) {
    count = 2;
    points[0] = 0;
    points[1] = 255;
  } else {
    if (!data.Has(0, 2)) return kStatusNoUsableEntry;
    if (data.Le16(0) != kGridPoints) return ReleaseAndFail(h, kStatusBadParameters514);
    if (!data.Has(2, kGridPoints)) return kStatusNoUsableEntry;
    count = kGridPoints;
    std::memcpy(points, data.At(2), kGridPoints);
    // Points out of order would send the kernels' node choice past the table.
    if (!HybridGridValid(points, count)) return ReleaseAndFail(h, kStatusBadParameters514);
  }
  h.lut.gridCount1 = h.lut.gridCount2 = h.lut.gridCount3 = count;
  for (int32_t k = 0; k < count; ++k) {
    h.lut.axis1[k] = h.lut.axis2[k] = h.lut.axis3[k] = points[k];
  }

  const uint32_t bytes =
      ((static_cast<uint32_t>(count * count * count) * source.channelCount) + 3) & ~3u;
  const StatusCode status = HybridSlotAllocate(h, kSlotLutTable, bytes, false);
  if (status != kStatusOk) return ReleaseAndFail(h, status);
  h.lut.gridTableHandle = nullptr;
  h.lut.gridTable = LutTable(h);
  HybridRegrid(source, points, count, LutTable(h));
  return kStatusOk;
}

// Slot 5 (the matrix, with dotThreshold in its last 512 bytes) and the slot 7
// block (dotValue, then diffusionThreshold and gridIndex).
StatusCode AllocateMatrixAndLevelSlots(HybridHalftoner &h, uint32_t elementBytes) {
  const uint32_t matrixBytes =
      ((elementBytes * static_cast<uint32_t>(h.matrixCells) - 1) & ~3u) + 4;
  StatusCode status = HybridSlotAllocate(h, kSlotDitherMatrix, matrixBytes + 512, false);
  if (status != kStatusOk) return status;
  auto *matrixBlock = static_cast<uint8_t *>(h.slots[kSlotDitherMatrix].data);
  HybridSlotCarve(h, kSlotDotThreshold, matrixBlock + matrixBytes, 512);

  const uint32_t levelBytes = h.params.colorInput == 3 ? 2048 : 1536;
  const uint32_t thresholdOffset = h.params.colorInput == 3 ? 1024 : 512;
  status = HybridSlotAllocate(h, kSlotDotValue, levelBytes, true);
  if (status != kStatusOk) return status;
  auto *levelBlock = static_cast<uint8_t *>(h.slots[kSlotDotValue].data);
  HybridSlotCarve(h, kSlotDiffusionThreshold, levelBlock + thresholdOffset, 512);
  HybridSlotCarve(h, kSlotGridIndex, levelBlock + thresholdOffset + 512, 512);
  return kStatusOk;
}

// Filter limits and the per-level tables; the refusals here release nothing.
StatusCode BuildLevelTables(HybridHalftoner &h) {
  HybridBuildGridIndex(h.lut.axis1, GridIndex(h));
  const ResolutionClass resolutionClass = HybridResolutionClass(h.params);
  if (resolutionClass == ResolutionClass::kNone) return kStatusBadParameters;
  if (!HybridFilterLimits(resolutionClass, h.lut.toneWords[0], h.filterLimit)) {
    return kStatusNoUsableEntry;
  }
  // toneWords[1] below 1 (or so large that a dot value leaves 16 bits)
  // offers no usable table: refused like an unknown toneWords[0].
  if (!HybridBuildDotValue(h.lut.toneWords[0], h.lut.toneWords[1], DotValue(h))) {
    return kStatusNoUsableEntry;
  }
  HybridBuildDotThreshold(h.matrixCells, DotValue(h), DotThreshold(h));
  if ((h.params.method == 0 || h.params.method == 3) && h.params.colorInput == 0) {
    // Screening of single-plane levels: the tone curve goes into the
    // thresholds, so the kernel needs one look-up per level.
    int16_t *curve = LevelCurve(h);
    int16_t *threshold = DotThreshold(h);
    for (int j = 0; j < 256; ++j) curve[j] = threshold[curve[j]];
    std::memcpy(threshold, curve, 512);
  }
  HybridBuildDiffusionThreshold(DotValue(h), DiffusionThreshold(h));
  return kStatusOk;
}

StatusCode StepMatrixAndLevels(HybridHalftoner &h, ByteReader data, int32_t *nextResourceId) {
  if (ChosenMatrixId(h) == -1) return kStatusNoUsableEntry;
  *nextResourceId = -1;

  if (!data.Has(0, 4)) return kStatusNoUsableEntry;
  h.matrixWidth = data.U8(0);
  h.matrixHeight = data.U8(1);
  h.matrixCells = h.matrixWidth * h.matrixHeight;
  // An empty matrix would divide by zero in every band call.
  if (h.matrixCells == 0) return kStatusNoUsableEntry;
  if (!data.Has(4, 2 * static_cast<size_t>(h.matrixCells))) return kStatusNoUsableEntry;

  // The block is sized from the element size byte, but never below the two
  // bytes per element that are copied into it.
  const StatusCode status = AllocateMatrixAndLevelSlots(h, data.U8(2) < 2 ? 2u : data.U8(2));
  if (status != kStatusOk) return ReleaseAndFail(h, status);
  int16_t *matrix = DitherMatrix(h);
  for (int32_t i = 0; i < h.matrixCells; ++i) {
    matrix[i] = static_cast<int16_t>(data.Le16(4 + 2 * static_cast<size_t>(i)));
  }
  return BuildLevelTables(h);
}

}  // namespace

StatusCode HybridHalftonerSetResource(void *halftoner, ByteReader data, int32_t *nextResourceId) {
  if (halftoner == nullptr || nextResourceId == nullptr) return kStatusGeneralFailure;
  auto &h = *static_cast<HybridHalftoner *>(halftoner);
  const int32_t step = ++h.resourceStep;
  StatusCode status;
  switch (step) {
    case 1: status = StepIdentifierList(h, data, nextResourceId); break;
    case 2: status = StepColorTable(h, data, nextResourceId); break;
    case 3: status = StepMatrixAndLevels(h, data, nextResourceId); break;
    default: return kStatusNoUsableEntry;  // the sequence is over; nothing changes
  }
  if (status != kStatusOk) {
    h.failed = 1;
    h.ready = 0;
    return status;
  }
  if (step == 3 && h.failed == 0) {
    h.kernel = HybridKernelChoice(h.params);
    h.band = HybridBandRoutineFor(h.params, BestForm());
    h.ready = 1;
  }
  return kStatusOk;
}

}  // namespace kohalf
