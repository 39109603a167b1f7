/* layout_check.c: compiles the record layout checks of the settings library
 * as C, for whatever target the compiler is run for (the build runs it for
 * a 32-bit target as well). */
#include "kodrvapi/record_layout.h"
#include "printsys.h"

int kodrvapi_layout_checked;
