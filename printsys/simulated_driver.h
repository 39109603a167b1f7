// simulated_driver.h: the built-in simulated printer driver of the
// printing-interface layer (the KORVO RQ-517V), answering from the device
// mode it is handed and from fixed capability values.
#ifndef PRINTSYS_SIMULATED_DRIVER_H_
#define PRINTSYS_SIMULATED_DRIVER_H_

#include "printsys.h"

namespace printsys {

// The built-in driver's record; stateless, so one constant serves everyone.
const PrintDriver &SimulatedDriver();

// A length of `tenths` tenths of a millimetre in dots at `dpi`:
// (tenths * dpi + 127) / 254, truncated toward zero.
int32_t TenthsToDots(int32_t tenths, int32_t dpi);

}  // namespace printsys

#endif  // PRINTSYS_SIMULATED_DRIVER_H_
