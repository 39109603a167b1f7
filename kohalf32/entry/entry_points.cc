// entry_points.cc: the exported entry points. Each copies the records it
// receives into private copies (pointer fields from the separately passed,
// translated pointers), then forwards to one operation. No exception crosses
// this edge: the internals are built from functions that cannot throw.
#include "kohalf32.h"
#include "kohalf32/color/cm_object.h"
#include "kohalf32/entry/byte_reader.h"
#include "kohalf32/entry/status.h"
#include "kohalf32/halftone/halftone_front.h"
#include "kohalf32/preview/preview_translator.h"

using kohalf::ByteReader;

extern "C" {

// The record's own pointer fields are replaced even when the separate argument is null, so
// whatever they held on entry is never used. The caller's records are only read.
KOHALF32_EXPORT StatusCode PreviewNewThk(const DeviceRecord *device, void *spareData1,
                                         void *spareData2, const OptionList *options,
                                         const PreviewExtra *extra, void *extraData,
                                         int32_t pixelLayout, void **translator) {
  // The 16-bit caller always passes both records; a null one is refused as
  // refused parameters rather than read.
  if (device == nullptr || extra == nullptr || translator == nullptr) {
    return kohalf::kStatusBadParameters;
  }
  DeviceRecord deviceCopy = *device;
  deviceCopy.spareData1 = spareData1;
  deviceCopy.spareData2 = spareData2;
  deviceCopy.options = options;
  PreviewExtra extraCopy = *extra;
  extraCopy.extraData = extraData;
  kohalf::PreviewTranslator *created = nullptr;
  const StatusCode status =
      kohalf::PreviewTranslatorNew(deviceCopy, extraCopy, pixelLayout, &created);
  // The test is on the object, not on the status, so an object that comes with a failing status
  // still reaches the caller, who can delete it. Without an object *translator keeps its old
  // value.
  if (created != nullptr) *translator = created;
  return status;
}

// The handle must be one stored by PreviewNewThk, because the cast from void * checks nothing.
KOHALF32_EXPORT StatusCode PreviewDeleteThk(void *translator) {
  return kohalf::PreviewTranslatorDelete(static_cast<kohalf::PreviewTranslator *>(translator));
}

// The last two parameters are accepted but ignored. TableRebuild calls the same translate function
// with one buffer as both source and destination.
KOHALF32_EXPORT StatusCode PreviewTranslateColorsThk(void *translator, uint32_t pixelCount,
                                                     const uint8_t *source, uint8_t *destination,
                                                     int32_t, void *) {
  return kohalf::PreviewTranslatorTranslate(static_cast<kohalf::PreviewTranslator *>(translator),
                                            pixelCount, source, destination);
}

// The unnamed pointer before nextResourceId is ignored.
KOHALF32_EXPORT StatusCode CmNewThk(const DeviceRecord *device, void *spareData1,
                                    void *spareData2, const OptionList *options,
                                    const HalftoneParams *params, void *callerData, void *,
                                    int32_t *nextResourceId, void **cm) {
  // Only the records and the two output pointers are required. The spare data, options and
  // callerData may be null and are passed on as they are.
  if (device == nullptr || params == nullptr || nextResourceId == nullptr || cm == nullptr) {
    return kohalf::kStatusBadParameters;
  }
  DeviceRecord deviceCopy = *device;
  deviceCopy.spareData1 = spareData1;
  deviceCopy.spareData2 = spareData2;
  deviceCopy.options = options;
  HalftoneParams paramsCopy = *params;
  paramsCopy.callerData = callerData;
  kohalf::CmObject *created = nullptr;
  const StatusCode status = kohalf::CmObjectNew(deviceCopy, paramsCopy, nextResourceId, &created);
  // As in PreviewNewThk, *cm is written whenever an object exists, whatever the status, and is
  // left alone otherwise.
  if (created != nullptr) *cm = created;
  return status;
}

// With the unbounded reader the size is SIZE_MAX, so the parsers' Has() checks do not stop at the
// real end of the data. The caller must pass a complete, well-formed resource.
KOHALF32_EXPORT StatusCode CmSetResourceThk(void *cm, const uint8_t *data,
                                            int32_t *nextResourceId) {
  return kohalf::CmObjectSetResource(static_cast<kohalf::CmObject *>(cm),
                                     ByteReader::Unbounded(data), nextResourceId);
}

// The size is the number of bytes readable at `data`. With size 102, Has(100, 4) fails because
// only 2 bytes remain, while the unsized entry would let the same read through. Size 0 refuses
// even the first byte.
KOHALF32_EXPORT StatusCode CmSetResourceSizedThk(void *cm, const uint8_t *data, uint32_t size,
                                                 int32_t *nextResourceId) {
  return kohalf::CmObjectSetResource(static_cast<kohalf::CmObject *>(cm),
                                     ByteReader::Bounded(data, size), nextResourceId);
}

KOHALF32_EXPORT StatusCode CmDeleteThk(void *cm) {
  return kohalf::CmObjectDelete(static_cast<kohalf::CmObject *>(cm));
}

// The pixel count is signed here, unlike in PreviewTranslateColorsThk, and is passed on without a
// range check. The last two parameters are ignored.
KOHALF32_EXPORT StatusCode CmTranslateColorsThk(void *cm, int32_t pixelCount,
                                                const uint8_t *source, uint8_t *destination,
                                                int32_t, void *) {
  return kohalf::CmObjectTranslateColors(static_cast<kohalf::CmObject *>(cm), pixelCount, source,
                                         destination);
}

// The result has the type that HalftoneNewThk takes as `lut`, so it can be handed straight to it.
KOHALF32_EXPORT LutBlock *CmGetLutThk(void *cm) {
  return kohalf::CmObjectGetLut(static_cast<kohalf::CmObject *>(cm));
}

KOHALF32_EXPORT StatusCode HalftoneNewThk(const HalftoneParams *params, void *callerData,
                                          LutBlock *lut, void *reserved,
                                          int32_t *nextResourceId, void **halftoner) {
  // Null parameters are not refused at this edge, unlike in the other two constructors; the
  // decision is left to HalftoneFrontNew. The branch is needed because the copy below would read
  // through the null pointer.
  if (params == nullptr) {
    return kohalf::HalftoneFrontNew(nullptr, lut, reserved, nextResourceId, halftoner);
  }
  // The copy lives only until this function returns, so HalftoneFrontNew must copy what it wants
  // to keep and not store the address.
  HalftoneParams copy = *params;
  copy.callerData = callerData;
  return kohalf::HalftoneFrontNew(&copy, lut, reserved, nextResourceId, halftoner);
}

KOHALF32_EXPORT StatusCode HalftoneSetResourceThk(void *halftoner, const uint8_t *data,
                                                  int32_t *nextResourceId) {
  return kohalf::HalftoneFrontSetResource(halftoner, ByteReader::Unbounded(data), nextResourceId);
}

// The sized variant differs from HalftoneSetResourceThk only in the reader's limit; both end in
// the same parser entry.
KOHALF32_EXPORT StatusCode HalftoneSetResourceSizedThk(void *halftoner, const uint8_t *data,
                                                       uint32_t size, int32_t *nextResourceId) {
  return kohalf::HalftoneFrontSetResource(halftoner, ByteReader::Bounded(data, size),
                                          nextResourceId);
}

KOHALF32_EXPORT StatusCode HalftoneThk(void *halftoner, const uint8_t *source,
                                       uint8_t *destination, int32_t planeStride,
                                       int32_t bitOffset, uint32_t pixelCount, uint32_t startX,
                                       uint32_t spare, uint32_t row, int32_t reservedFlag,
                                       void *reservedPointer) {
  // The values are matched to the BandArgs fields by position. Several neighbours are plain 32-bit
  // integers, so a changed field order there would still compile and silently swap, for example,
  // startX and row.
  const kohalf::BandArgs args{source, destination, planeStride, bitOffset, pixelCount,
                              startX, spare,       row,         reservedFlag, reservedPointer};
  return kohalf::HalftoneFrontBand(halftoner, args);
}

KOHALF32_EXPORT StatusCode HalftoneDeleteThk(void *halftoner) {
  return kohalf::HalftoneFrontDelete(halftoner);
}

}  // extern "C"
