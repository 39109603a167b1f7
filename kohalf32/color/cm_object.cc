// cm_object.cc: placeholder until the color-management object lands.
#include "kohalf32/color/cm_object.h"

#include "kohalf32/entry/status.h"

namespace kohalf {

StatusCode CmObjectNew(const DeviceRecord &, const HalftoneParams &, int32_t *, CmObject **) {
  return kStatusGeneralFailure;
}
StatusCode CmObjectSetResource(CmObject *, ByteReader, int32_t *) { return kStatusGeneralFailure; }
StatusCode CmObjectDelete(CmObject *) { return kStatusGeneralFailure; }
StatusCode CmObjectTranslateColors(CmObject *, int32_t, const uint8_t *, uint8_t *) {
  return kStatusGeneralFailure;
}
LutBlock *CmObjectGetLut(CmObject *) { return nullptr; }

}  // namespace kohalf
