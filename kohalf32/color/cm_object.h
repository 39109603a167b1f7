// cm_object.h: the color-management object, the operations behind the Cm...
// entry points.
#ifndef KOHALF32_COLOR_CM_OBJECT_H_
#define KOHALF32_COLOR_CM_OBJECT_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"

namespace kohalf {

struct CmObject;

// Creates the object from private copies of the two records.
[[nodiscard]] StatusCode CmObjectNew(const DeviceRecord &device, const HalftoneParams &params,
                                     int32_t *nextResourceId, CmObject **cm);

// Consumes the resource last asked for, read through `data`.
[[nodiscard]] StatusCode CmObjectSetResource(CmObject *cm, ByteReader data,
                                             int32_t *nextResourceId);

[[nodiscard]] StatusCode CmObjectDelete(CmObject *cm);

[[nodiscard]] StatusCode CmObjectTranslateColors(CmObject *cm, int32_t pixelCount,
                                                 const uint8_t *source, uint8_t *destination);

LutBlock *CmObjectGetLut(CmObject *cm);

}  // namespace kohalf

#endif  // KOHALF32_COLOR_CM_OBJECT_H_
