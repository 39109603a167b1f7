// cm_object.cc: the color-management object: creation, the resource
// sequence, translation and deletion.
//
// Sequence: step 1 takes the selection table, step 2 the color table it
// chose (load, rebuild, ink correction, gray curve, layout, calibration
// start), later steps the calibration resources. Once nextResourceId is -1
// or a step has failed, the sequence has ended and further Set resource
// calls are refused with 512, the object unchanged.
#include "kohalf32/color/cm_object.h"

#include "kohalf32/color/calibration.h"
#include "kohalf32/color/cm_object_state.h"
#include "kohalf32/color/color_table.h"
#include "kohalf32/color/selection_table.h"
#include "kohalf32/color/table_rebuild.h"
#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"

namespace kohalf {
namespace {

// Status of every operation given a null object.
constexpr StatusCode kStatusNoObject = kStatusLockFailed;

// Both values are taken by copy, so a caller may pass fields of the very block being freed, as
// CmObjectDelete does with selfHandle.
void ReleaseBlock(MemHandle handle, void *address) {
  (void)MemUnlock(address);
  (void)MemFree(handle);
}

void SetLayout(CmObject &cm, int16_t stride, int16_t red, int16_t green, int16_t blue) {
  cm.pixelStride = stride;
  cm.axisOffset[0] = red;
  cm.axisOffset[1] = green;
  cm.axisOffset[2] = blue;
}

StatusCode SelectColorTable(CmObject &cm, ByteReader data, int32_t *nextResourceId) {
  const SelectionKeys keys{cm.params.method,     cm.tableMode,         cm.device.selectCode,
                           cm.device.selectNumber, cm.params.resolutionX, cm.params.resolutionY};
  int32_t matched = 0;
  const StatusCode status =
      SelectionTableMatch(data, keys, &matched, &cm.selectedId, &cm.selectedHalftoneId);
  if (status != kStatusOk) return status;
  *nextResourceId = cm.selectedId;
  // The match is tested after nextResourceId was written, so the caller's value changes even when
  // no row matched.
  return matched == 0 ? kStatusNoUsableEntry : kStatusOk;
}

// Reads the identifier that ColorTableLoad stores, so it must run after the load. Jobs created
// with method 0 can qualify too, since CmObjectNew turns that method into 3.
bool WholeTableCorrectionApplies(const CmObject &cm) {
  const int32_t first = cm.lut->firstHalftoneResourceId;
  return first >= 300 && first <= 399 && cm.params.variant < 2 && cm.params.method == 3;
}

StatusCode FinishColorTable(CmObject &cm, ByteReader data, int32_t *nextResourceId) {
  const StatusCode status = ColorTableLoad(cm, data);
  if (status != kStatusOk) return status;
  // The work layout is in force for the rebuild; the layout of the caller's pixels replaces it
  // further down, before translation calls rely on it.
  CmObjectSetWorkLayout(cm);
  (void)TableRebuild(cm);  // on failure the loaded table stays, unreported
  if (WholeTableCorrectionApplies(cm)) InkCorrectTable(cm);
  // Samples the grid table, so it comes after the rebuild and the ink correction to take in both.
  GrayCurveBuild(cm);
  CmObjectSetInputLayout(cm);
  return CalibrationStart(cm, nextResourceId);
}

StatusCode RunStep(CmObject &cm, ByteReader data, int32_t *nextResourceId) {
  // Counted before the step runs, so a failing step is used up as well. From 3 on the number no
  // longer matters: the chain's own chainStep decides how a resource is read.
  const int32_t step = cm.step++;
  if (step == 1) return SelectColorTable(cm, data, nextResourceId);
  if (step == 2) return FinishColorTable(cm, data, nextResourceId);
  // Later steps exist only while a calibration is under way; the sequence
  // guard ends it otherwise, so this is a second line of defence.
  if (cm.calibration == nullptr) return kStatusNotNow;
  return CalibrationStep(cm, data, nextResourceId);
}

}  // namespace

PixelLayout CmObjectPixelLayout(const CmObject &cm) {
  if (cm.pixelStride == 3) {
    // The red offset alone tells the two 3-byte layouts apart: 2 for blue first, 0 for red first.
    return cm.axisOffset[0] == 2 ? PixelLayout::kBgr3 : PixelLayout::kRgb3;
  }
  return PixelLayout::kXrgb4;
}

void CmObjectSetWorkLayout(CmObject &cm) { SetLayout(cm, 4, 1, 2, 3); }

void CmObjectSetInputLayout(CmObject &cm) {
  switch (cm.params.inputFormat) {
    case 1: SetLayout(cm, 3, 0, 1, 2); break;
    case 2: SetLayout(cm, 3, 2, 1, 0); break;
    default: SetLayout(cm, 4, 1, 2, 3); break;
  }
}

bool CmObjectTranslate(CmObject &cm, PixelLayout layout, size_t count, const uint8_t *source,
                       uint8_t *destination) {
  const LutBlock &lut = *cm.lut;
  if (lut.gridTable == nullptr) return false;
  // The lookups are built on first use and kept while they match the grid. A failed build returns
  // before any pixel is written.
  if (!LutAxisIndexMatches(cm.axisIndex, lut) && !LutAxisIndexBuild(lut, &cm.axisIndex)) {
    return false;
  }
  LutTranslate(cm.axisIndex, lut, layout, count, source, destination);
  return true;
}

StatusCode CmObjectNew(const DeviceRecord &device, const HalftoneParams &params,
                       int32_t *nextResourceId, CmObject **cm) {
  *nextResourceId = 0;
  MemHandle objectHandle = nullptr;
  void *objectAddress = nullptr;
  StatusCode status = MemAllocLocked(sizeof(CmObject), true, &objectHandle, &objectAddress);
  if (status != kStatusOk) return status;
  MemHandle lutHandle = nullptr;
  void *lutAddress = nullptr;
  status = MemAllocLocked(sizeof(LutBlock), true, &lutHandle, &lutAddress);
  if (status != kStatusOk) {
    // Undoes the first allocation, so a failure leaves nothing behind and *cm unwritten.
    ReleaseBlock(objectHandle, objectAddress);
    return status;
  }
  auto *object = static_cast<CmObject *>(objectAddress);
  object->selfHandle = objectHandle;
  object->lut = static_cast<LutBlock *>(lutAddress);
  object->lutHandle = lutHandle;
  object->lut->selfHandle = lutHandle;
  object->device = device;
  object->params = params;

  // Adjusts the object's copies, not the caller's records. The mode request of 2 set here leads to
  // table mode 4 below, unless modeOverride is 4.
  if (object->params.method == 0) {
    object->params.method = 3;
    object->device.modeRequest = 2;
  }
  // The order gives modeOverride the last word: request 2 first yields table mode 4, then override
  // 4 sets both mode and request to 0. Override 1 forces mode 4 but leaves the request as it was.
  object->tableMode = static_cast<int16_t>(object->device.modeRequest);
  if (object->device.modeRequest == 2) object->tableMode = 4;
  if (object->device.modeOverride == 1) object->tableMode = 4;
  if (object->device.modeOverride == 4) {
    object->tableMode = 0;
    object->device.modeRequest = 0;
  }
  object->step = 1;
  *cm = object;
  return kStatusOk;
}

StatusCode CmObjectSetResource(CmObject *cm, ByteReader data, int32_t *nextResourceId) {
  if (cm == nullptr) return kStatusNoObject;
  if (nextResourceId == nullptr) return kStatusBadParameters;
  // Tested before RunStep so that a refused call does not advance step.
  if (cm->sequenceEnded) return kStatusNotNow;
  // A missing resource reads as an empty one.
  if (data.data == nullptr) data = ByteReader::Bounded(nullptr, 0);
  const StatusCode status = RunStep(*cm, data, nextResourceId);
  if (status != kStatusOk || *nextResourceId == -1) cm->sequenceEnded = true;
  return status;
}

StatusCode CmObjectDelete(CmObject *cm) {
  if (cm == nullptr) return kStatusNoObject;
  // Blocks go from the inside out: the chain is reached through cm and the grid table's handle
  // lies in the LutBlock, so the object itself goes last.
  CalibrationRelease(*cm);
  LutBlock *lut = cm->lut;
  if (lut->gridTableHandle != nullptr) ReleaseBlock(lut->gridTableHandle, lut->gridTable);
  ReleaseBlock(cm->lutHandle, lut);
  ReleaseBlock(cm->selfHandle, cm);
  return kStatusOk;
}

StatusCode CmObjectTranslateColors(CmObject *cm, int32_t pixelCount, const uint8_t *source,
                                   uint8_t *destination) {
  if (cm == nullptr) return kStatusNoObject;
  // Comes before the pointer check, so a zero or negative count succeeds even with null buffers.
  if (pixelCount <= 0) return kStatusOk;
  if (source == nullptr || destination == nullptr) return kStatusBadParameters;
  if (!CmObjectTranslate(*cm, CmObjectPixelLayout(*cm), static_cast<size_t>(pixelCount), source,
                         destination)) {
    return kStatusNotNow;
  }
  return kStatusOk;
}

// Hands out the object's own block, which CmObjectDelete frees, so the pointer must not be used
// after that.
LutBlock *CmObjectGetLut(CmObject *cm) { return cm == nullptr ? nullptr : cm->lut; }

}  // namespace kohalf
