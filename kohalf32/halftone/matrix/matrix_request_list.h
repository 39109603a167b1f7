// matrix_request_list.h: the ResourceRequestList through which a
// MatrixHalftoner asks for its resources one at a time.
#ifndef KOHALF32_HALFTONE_MATRIX_MATRIX_REQUEST_LIST_H_
#define KOHALF32_HALFTONE_MATRIX_MATRIX_REQUEST_LIST_H_

#include <cstdint>

#include "kohalf32.h"
#include "kohalf32/entry/byte_reader.h"

namespace kohalf {

struct MatrixHalftoner;

// A handler consumes the resource `resourceId` for its halftoner.
using ResourceHandler = StatusCode (*)(MatrixHalftoner &halftoner, int32_t resourceId,
                                       ByteReader data);

inline constexpr int32_t kRequestListRoom = 10;

struct ResourceRequest {
  int32_t resourceId;
  MatrixHalftoner *halftoner;
  ResourceHandler handler;
};

// One movable block of its own (not in the halftoner's block slots).
struct ResourceRequestList {
  int32_t count;
  int32_t cursor;
  ResourceRequest entries[kRequestListRoom];
  MemHandle selfHandle;
};

// A new empty list (cursor 0), or null when its block cannot be had.
ResourceRequestList *RequestListCreate();

// Appends an entry; false (nothing added) when the list is full.
[[nodiscard]] bool RequestListAdd(ResourceRequestList &list, int32_t resourceId,
                                  MatrixHalftoner *halftoner, ResourceHandler handler);

// Cursor to 0; the identifier of entry 0, or -1 for an empty list.
int32_t RequestListFirst(ResourceRequestList &list);

// Cursor one on; the identifier at the cursor, or -1 past the end.
int32_t RequestListNext(ResourceRequestList &list);

// Calls the handler of the first entry whose identifier is `resourceId` and
// returns its status; 256 when no entry has it.
[[nodiscard]] StatusCode RequestListDispatch(const ResourceRequestList &list,
                                             int32_t resourceId, ByteReader data);

// Releases the list's block; a null list is a no-op.
void RequestListDestroy(ResourceRequestList *list);

}  // namespace kohalf

#endif  // KOHALF32_HALFTONE_MATRIX_MATRIX_REQUEST_LIST_H_
