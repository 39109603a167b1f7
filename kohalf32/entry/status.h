// status.h: the module's status codes as named constants for the internals.
#ifndef KOHALF32_ENTRY_STATUS_H_
#define KOHALF32_ENTRY_STATUS_H_

#include "kohalf32.h"

namespace kohalf {

// Every internal operation that can fail returns one of these; functions
// returning a status are [[nodiscard]] so that none is dropped by accident.
inline constexpr StatusCode kStatusOk = KOHALF_OK;
inline constexpr StatusCode kStatusGeneralFailure = KOHALF_GENERAL_FAILURE;
inline constexpr StatusCode kStatusNoMemory = KOHALF_NO_MEMORY;
inline constexpr StatusCode kStatusLockFailed = KOHALF_LOCK_FAILED;
inline constexpr StatusCode kStatusUnlockFailed = KOHALF_UNLOCK_FAILED;
inline constexpr StatusCode kStatusFreeFailed = KOHALF_FREE_FAILED;
inline constexpr StatusCode kStatusNotNow = KOHALF_NOT_NOW;
inline constexpr StatusCode kStatusBadParameters = KOHALF_BAD_PARAMETERS;
inline constexpr StatusCode kStatusBadParameters514 = KOHALF_BAD_PARAMETERS_514;
inline constexpr StatusCode kStatusBadParameters515 = KOHALF_BAD_PARAMETERS_515;
inline constexpr StatusCode kStatusOutsideRow = KOHALF_OUTSIDE_ROW;
inline constexpr StatusCode kStatusBandFlagRefused = KOHALF_BAND_FLAG_REFUSED;
inline constexpr StatusCode kStatusBandPointerRefused = KOHALF_BAND_POINTER_REFUSED;
inline constexpr StatusCode kStatusNoUsableEntry = KOHALF_NO_USABLE_ENTRY;

}  // namespace kohalf

#endif  // KOHALF32_ENTRY_STATUS_H_
