// units.h: the unit conversions of the settings library, signed integer
// arithmetic with the remainder rounding half up. Products are formed in 64
// bits: the same results as 32-bit arithmetic wherever that does not
// overflow, and no overflow for the large values a driver may report.
#ifndef KODRVAPI_UNITS_H_
#define KODRVAPI_UNITS_H_

#include <cstdint>

namespace kodrvapi {

// Dots to tenths of a millimetre at `dpi` (> 0): q = v * 254 / dpi,
// r = v * 254 % dpi; q + 1 when r * 10 / dpi >= 5, else q.
constexpr int32_t DotsToTenths(int32_t dots, int32_t dpi) {
  const int64_t scaled = int64_t{dots} * 254;
  const int64_t quotient = scaled / dpi;
  const int64_t remainder = scaled % dpi;
  return static_cast<int32_t>(remainder * 10 / dpi >= 5 ? quotient + 1 : quotient);
}

// Tenths of a millimetre to 1/720 inch: q = v * 720 / 254, r = v * 720 % 254;
// q + 1 when r * 10 / 254 >= 5, else q.
constexpr int32_t TenthsTo720(int32_t tenths) {
  const int64_t scaled = int64_t{tenths} * 720;
  const int64_t quotient = scaled / 254;
  const int64_t remainder = scaled % 254;
  return static_cast<int32_t>(remainder * 10 / 254 >= 5 ? quotient + 1 : quotient);
}

}  // namespace kodrvapi

#endif  // KODRVAPI_UNITS_H_
