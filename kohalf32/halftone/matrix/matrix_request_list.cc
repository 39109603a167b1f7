// matrix_request_list.cc: the resource request list of the matrix engine.
#include "kohalf32/halftone/matrix/matrix_request_list.h"

#include "kohalf32/entry/memory.h"
#include "kohalf32/entry/status.h"

namespace kohalf {

ResourceRequestList *RequestListCreate() {
  MemHandle handle = nullptr;
  void *address = nullptr;
  if (MemAllocLocked(sizeof(ResourceRequestList), true, &handle, &address) != kStatusOk) {
    return nullptr;
  }
  auto *list = static_cast<ResourceRequestList *>(address);
  list->selfHandle = handle;
  return list;
}

bool RequestListAdd(ResourceRequestList &list, int32_t resourceId, MatrixHalftoner *halftoner,
                    ResourceHandler handler) {
  // The engine registers at most four entries in a well-formed sequence;
  // a screen table handed back for a matrix request could add more, so the
  // room is guarded rather than overrun.
  if (list.count >= kRequestListRoom) return false;
  list.entries[list.count++] = {resourceId, halftoner, handler};
  return true;
}

int32_t RequestListFirst(ResourceRequestList &list) {
  list.cursor = 0;
  return list.count > 0 ? list.entries[0].resourceId : -1;
}

int32_t RequestListNext(ResourceRequestList &list) {
  ++list.cursor;
  return list.cursor < list.count ? list.entries[list.cursor].resourceId : -1;
}

StatusCode RequestListDispatch(const ResourceRequestList &list, int32_t resourceId,
                               ByteReader data) {
  for (int32_t i = 0; i < list.count; ++i) {
    const ResourceRequest &entry = list.entries[i];
    if (entry.resourceId == resourceId) return entry.handler(*entry.halftoner, resourceId, data);
  }
  return kStatusGeneralFailure;
}

void RequestListDestroy(ResourceRequestList *list) {
  if (list == nullptr) return;
  MemHandle handle = list->selfHandle;
  (void)MemUnlock(list);
  (void)MemFree(handle);
}

}  // namespace kohalf
