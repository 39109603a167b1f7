// calibration.cc: the calibration chain of a CmObject.
//
// Resources are read through the ByteReader: the channel map up to its 0xFF,
// the reference values and the 21 curves are checked to be present before
// they are used. Output channel numbers of the channel map index the curves
// block, so a number at or above the channel count is not followed: that
// measured channel gets no curve, which keeps the block's bounds.
#include "kohalf32/color/calibration.h"

#include <cstring>

#include "kohalf32/color/selection_table.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/options.h"
#include "kohalf32/entry/status.h"

namespace kohalf {
namespace {

// Corrects a loaded grid table channel by channel, as a small state machine fed one resource per
// call. CalibrationStart allocates the chain, checks the option and asks for the channel map;
// CalibrationStep then consumes the resource last asked for and names the next. State between
// calls sits in the chain at cm.calibration, so CalibrationStep needs a start that left it set.
// The last step picks the curves, runs the grid table through them and frees the chain.
constexpr uint8_t kRecordEnd = 0xFE;
constexpr uint8_t kSequenceEnd = 0xFF;
constexpr size_t kOptionSelector = 3;
constexpr size_t kOptionMeasured = 4;

// The handles are copied out first because they live in the chain itself, which must not be read
// once it is unlocked.
void ReleaseChain(CalibrationChain *chain) {
  const MemHandle curves = chain->curvesHandle;
  void *curvesAddress = chain->correctionCurves;
  const MemHandle self = chain->selfHandle;
  (void)MemUnlock(curvesAddress);
  (void)MemFree(curves);
  (void)MemUnlock(chain);
  (void)MemFree(self);
}

// Resource 980: channel map records, each a selector and output channel
// numbers ended by 0xFE, the sequence ended by 0xFF. Every record whose
// selector matches overrides the map with the channel numbers it carries
// (a record shorter than the channel count overrides only its own).
StatusCode ReadChannelMap(CalibrationChain &chain, const ByteReader &data, int32_t channels) {
  // Identity is the default: with no matching record, measured channel k drives output channel k.
  for (int k = 0; k < kCalibrationMaxChannels; ++k) chain.channelMap[k] = static_cast<uint8_t>(k);
  const uint8_t selector = chain.option[kOptionSelector];
  size_t position = 0;
  for (;;) {
    if (!data.Has(position, 1)) return kStatusNoUsableEntry;
    if (data.U8(position) == kSequenceEnd) return kStatusOk;
    const size_t start = position;
    // 0xFF ends the sequence only at the start of a record; inside one it is ordinary data.
    // Running out of bytes before 0xFE fails the step.
    while (data.U8(position) != kRecordEnd) {
      ++position;
      if (!data.Has(position, 1)) return kStatusNoUsableEntry;
    }
    const size_t length = position - start;  // without its 0xFE
    if (length >= 1 && data.U8(start) == selector) {
      // With selector 5, the bytes 05 02 00 01 FE have length 4 and set channelMap[0..2] to 2, 0,
      // 1. Numbers beyond the channel count are ignored, which also keeps the writes inside
      // channelMap.
      for (size_t k = 1; k < length && k <= static_cast<size_t>(channels); ++k) {
        chain.channelMap[k - 1] = data.U8(start + k);
      }
    }
    ++position;
  }
}

StatusCode SelectCurves(CmObject &cm, CalibrationChain &chain, const ByteReader &data,
                        int32_t *nextResourceId) {
  // Going back to the snapshots makes the keys match on the settings the chain began with,
  // whatever happened to the object since. Table mode 0 stays in the object afterwards.
  cm.device = chain.device;
  cm.params = chain.params;
  cm.tableMode = 0;
  const SelectionKeys keys{cm.params.method,     0, cm.device.selectCode, cm.device.selectNumber,
                           cm.params.resolutionX, cm.params.resolutionY};
  int32_t matched = 0;
  const StatusCode status =
      SelectionTableMatch(data, keys, &matched, &cm.selectedId, &cm.selectedHalftoneId);
  if (status != kStatusOk) return status;
  *nextResourceId = matched;
  return matched == 0 ? kStatusNoUsableEntry : kStatusOk;
}

StatusCode ChooseCurves(CalibrationChain &chain, const ByteReader &data, int32_t channels) {
  if (!data.Has(0, kCalibrationCurvesSize)) return kStatusNoUsableEntry;
  bool allClose = true;
  for (int32_t j = 0; j < channels; ++j) {
    const int32_t difference = chain.measured[j] - chain.reference[j];
    if (difference > 2 || difference < -2) allClose = false;
  }
  // When no channel is off by more than 2, the measurement counts as equal to the reference,
  // giving index (0 + 20) / 2 = 10 throughout. One channel off by 3 switches this off for all, so
  // a neighbour 2 above its reference then gets curve 11.
  if (allClose) std::memcpy(chain.measured, chain.reference, sizeof chain.measured);
  for (int32_t j = 0; j < channels; ++j) {
    const int32_t output = chain.channelMap[j];
    if (output >= channels) continue;
    const int32_t k = CalibrationCurveIndex(chain.measured[j], chain.reference[j]);
    std::memcpy(chain.correctionCurves + output * 256, data.At(static_cast<size_t>(k) * 256), 256);
  }
  return kStatusOk;
}

}  // namespace

// The pointer handed back is not a copy: the chain keeps it and reads the selector and measured
// values in step 1, so the option data must stay in place until then.
const uint8_t *CalibrationOption(const OptionList *options, int32_t channels) {
  if (channels < 1 || channels > kCalibrationMaxChannels) return nullptr;
  const auto *data = static_cast<const uint8_t *>(OptionFind(options, kOptionCalibration));
  if (data == nullptr || data[0] != 'C' || data[1] != 'W' || data[2] != ':') return nullptr;
  for (int32_t j = 0; j < channels; ++j) {
    const uint8_t v = data[kOptionMeasured + j];
    if (v < 30 || v > 70) return nullptr;
  }
  const size_t end = kOptionMeasured + static_cast<size_t>(channels);
  if (data[end] != kRecordEnd || data[end + 1] != kSequenceEnd) return nullptr;
  return data;
}

int32_t CalibrationCurveIndex(int32_t measured, int32_t reference) {
  // Two units make one curve: 50 against 45 gives 25 / 2 = 12. Truncation leaves one above the
  // reference at 10, but one below it gives 19 / 2 = 9.
  const int32_t k = (measured - reference + 20) / 2;
  return k < 0 ? 0 : (k > 20 ? 20 : k);
}

StatusCode CalibrationStart(CmObject &cm, int32_t *nextResourceId) {
  const int32_t channels = cm.lut->channelCount;
  MemHandle chainHandle = nullptr;
  void *chainAddress = nullptr;
  StatusCode status = MemAllocLocked(sizeof(CalibrationChain), true, &chainHandle, &chainAddress);
  if (status != kStatusOk) return status;
  MemHandle curvesHandle = nullptr;
  void *curvesAddress = nullptr;
  status = MemAllocLocked(static_cast<uint32_t>(channels) * 256, true, &curvesHandle, &curvesAddress);
  if (status != kStatusOk) {
    (void)MemUnlock(chainAddress);
    (void)MemFree(chainHandle);
    return status;
  }
  auto *chain = static_cast<CalibrationChain *>(chainAddress);
  chain->selfHandle = chainHandle;
  chain->curvesHandle = curvesHandle;
  chain->correctionCurves = static_cast<uint8_t *>(curvesAddress);
  chain->device = cm.device;
  chain->params = cm.params;
  chain->owner = &cm;
  // Attached before the option check because CalibrationRelease finds the chain through cm.
  cm.calibration = chain;

  chain->option = CalibrationOption(cm.device.options, channels);
  if (chain->option == nullptr) {
    CalibrationRelease(cm);
    *nextResourceId = -1;
    return kStatusOk;
  }
  chain->chainStep = 1;
  *nextResourceId = kCalibrationChannelMapId;
  return kStatusOk;
}

StatusCode CalibrationStep(CmObject &cm, ByteReader data, int32_t *nextResourceId) {
  CalibrationChain &chain = *cm.calibration;
  const int32_t channels = cm.lut->channelCount;
  StatusCode status = kStatusOk;
  switch (chain.chainStep) {
    case 1:
      std::memcpy(chain.measured, chain.option + kOptionMeasured, static_cast<size_t>(channels));
      status = ReadChannelMap(chain, data, channels);
      if (status != kStatusOk) return status;
      chain.chainStep = 2;
      *nextResourceId = kCalibrationReferenceId;
      return kStatusOk;
    case 2:
      if (!data.Has(0, static_cast<size_t>(channels))) return kStatusNoUsableEntry;
      std::memcpy(chain.reference, data.At(0), static_cast<size_t>(channels));
      chain.chainStep = 3;
      *nextResourceId = kCalibrationSelectionId;
      return kStatusOk;
    case 3:
      chain.chainStep = 4;
      return SelectCurves(cm, chain, data, nextResourceId);
    default:
      status = ChooseCurves(chain, data, channels);
      if (status != kStatusOk) return status;
      CalibrationApply(chain, *cm.lut);
      // Comes last because the curves belong to the chain, and the chain reference dangles after
      // this call. A failed step returns with the chain still held; CmObjectDelete then frees it.
      CalibrationRelease(cm);
      *nextResourceId = -1;
      return kStatusOk;
  }
}

void CalibrationApply(const CalibrationChain &chain, LutBlock &lut) {
  const size_t channels = static_cast<size_t>(lut.channelCount);
  const size_t entries = static_cast<size_t>(lut.gridCount1) * lut.gridCount2 * lut.gridCount3;
  uint8_t *byte = lut.gridTable;
  const uint8_t *curves = chain.correctionCurves;
  for (size_t e = 0; e < entries; ++e) {
    // Channels are interleaved within a grid entry, so byte 40 of channel 2 becomes curves[2 * 256
    // + 40] = curves[552]. The table changes in place, so a second run would correct it twice.
    for (size_t l = 0; l < channels; ++l, ++byte) *byte = curves[l * 256 + *byte];
  }
}

void CalibrationRelease(CmObject &cm) {
  // Allows a repeated call, such as deletion after the last step has already released the chain.
  if (cm.calibration == nullptr) return;
  ReleaseChain(cm.calibration);
  cm.calibration = nullptr;
}

}  // namespace kohalf
