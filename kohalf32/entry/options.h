// options.h: lookup in the keyed option list of a DeviceRecord.
#ifndef KOHALF32_ENTRY_OPTIONS_H_
#define KOHALF32_ENTRY_OPTIONS_H_

#include "kohalf32.h"

namespace kohalf {

inline constexpr int32_t kOptionGamma = 1;
inline constexpr int32_t kOptionPreviewCurves = 256;
inline constexpr int32_t kOptionCalibration = 512;

// The data of the first entry whose key matches, or null when the key is
// missing, the list is null or its count is 0 or less.
inline const void *OptionFind(const OptionList *options, int32_t key) {
  if (options == nullptr || options->count <= 0) return nullptr;
  for (int32_t i = 0; i < options->count; ++i) {
    if (options->entries[i].key == key) return options->entries[i].value;
  }
  return nullptr;
}

// True when the key is present (its value may still be null).
inline bool OptionPresent(const OptionList *options, int32_t key) {
  if (options == nullptr || options->count <= 0) return false;
  for (int32_t i = 0; i < options->count; ++i) {
    if (options->entries[i].key == key) return true;
  }
  return false;
}

}  // namespace kohalf

#endif  // KOHALF32_ENTRY_OPTIONS_H_
