// cm_object_state.h: the CmObject record shared by the color-management
// operations (resource sequence, color table load, rebuild, calibration,
// translation).
#ifndef KOHALF32_COLOR_CM_OBJECT_STATE_H_
#define KOHALF32_COLOR_CM_OBJECT_STATE_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/color/lut_translate.h"

namespace kohalf {

struct CalibrationChain;

// One zero-filled block. The fields up to selectedHalftoneId are the
// object's described state; the rest serve the sequence guard and the fast
// translation.
struct CmObject {
  MemHandle selfHandle;
  DeviceRecord device;    // the caller's record, adjusted at creation
  HalftoneParams params;  // likewise
  int32_t step;           // 1 after creation, +1 per Set resource call
  LutBlock *lut;
  MemHandle lutHandle;
  CalibrationChain *calibration;  // only while a calibration is under way
  int16_t tableMode;
  int16_t grayAxisFlag;
  int16_t pixelStride;
  int16_t axisOffset[3];
  int16_t dominantCut[3];
  int16_t floorCut[3];
  int16_t hueShift[3];
  int16_t saturationBoost;
  int32_t selectedId;
  int32_t selectedHalftoneId;

  // Set once nextResourceId became -1 or a Set resource call failed: later
  // Set resource calls are refused without touching the object.
  bool sequenceEnded;
  // Lookups of the fast translation for the current table shape.
  LutAxisIndex axisIndex;
};

// The layout named by pixelStride and axisOffset.
PixelLayout CmObjectPixelLayout(const CmObject &cm);

// Sets pixelStride and axisOffset: 4 bytes with red, green, blue at 1, 2, 3
// (the internal work pixels).
void CmObjectSetWorkLayout(CmObject &cm);

// Sets pixelStride and axisOffset from params.inputFormat.
void CmObjectSetInputLayout(CmObject &cm);

// Translates `count` pixels of `layout` through the object's table, first
// renewing the lookups when the table's shape changed. Returns false,
// translating nothing, when the object has no usable table (none loaded, or
// one outside the table invariants).
bool CmObjectTranslate(CmObject &cm, PixelLayout layout, size_t count, const uint8_t *source,
                       uint8_t *destination);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_CM_OBJECT_STATE_H_
