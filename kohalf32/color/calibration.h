// calibration.h: per-ink calibration of a finished color table from measured
// values, through resources 980 (channel map), 990 (reference values), 900
// (selection of the curves) and the chosen curves resource.
#ifndef KOHALF32_COLOR_CALIBRATION_H_
#define KOHALF32_COLOR_CALIBRATION_H_

#include <cstddef>
#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/color/cm_object_state.h"
#include "kohalf32/entry/byte_reader.h"

namespace kohalf {

inline constexpr int32_t kCalibrationChannelMapId = 980;
inline constexpr int32_t kCalibrationReferenceId = 990;
inline constexpr int32_t kCalibrationSelectionId = 900;
inline constexpr int kCalibrationMaxChannels = 20;
inline constexpr int kCalibrationCurveCount = 21;
inline constexpr int kCalibrationIdentityCurve = 10;
inline constexpr size_t kCalibrationCurvesSize = kCalibrationCurveCount * 256;

// One zero-filled block, present from Start until the curves are applied (or
// the object is deleted).
struct CalibrationChain {
  MemHandle selfHandle;
  MemHandle curvesHandle;
  uint8_t *correctionCurves;  // channelCount x 256: output channel l at l * 256
  DeviceRecord device;        // snapshots taken at Start
  HalftoneParams params;
  int32_t chainStep;          // 1 to 4
  CmObject *owner;
  uint8_t measured[kCalibrationMaxChannels];
  uint8_t channelMap[kCalibrationMaxChannels];
  uint8_t reference[kCalibrationMaxChannels];
  const uint8_t *option;  // the calibration option's data, checked at Start
};

// The option data when it asks for a calibration of `channels` channels:
// "CW:", a selector, one measured value 30..70 per channel, 0xFE 0xFF. Null
// when it does not, or when channels lies outside 1..20.
const uint8_t *CalibrationOption(const OptionList *options, int32_t channels);

// The curve for a channel: (measured - reference + 20) / 2, truncating,
// limited to 0..20.
int32_t CalibrationCurveIndex(int32_t measured, int32_t reference);

// Allocates the chain and, when the option asks for a calibration, keeps it
// in cm.calibration and sets *nextResourceId to 980; otherwise releases it
// and sets -1. Returns 0, or 257/258 with nothing kept and *nextResourceId
// unchanged.
[[nodiscard]] StatusCode CalibrationStart(CmObject &cm, int32_t *nextResourceId);

// Consumes the resource of the chain's current step and sets
// *nextResourceId. After the curves it applies them to the grid table and
// releases the chain. Returns 0; 768 when resource 900 has no matching row
// (*nextResourceId 0) or a resource is shorter than its format; 257/258 when
// the selection cannot get its work memory (*nextResourceId unchanged).
[[nodiscard]] StatusCode CalibrationStep(CmObject &cm, ByteReader data, int32_t *nextResourceId);

// Runs every byte of the grid table through the curve of its channel.
void CalibrationApply(const CalibrationChain &chain, LutBlock &lut);

// Releases the chain of cm, if any.
void CalibrationRelease(CmObject &cm);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_CALIBRATION_H_
