/* header_check.c: one public header, included twice (its guard must hold),
 * in a translation unit of its own that uses nothing from it: helpers the
 * header defines must not warn when unused. The build compiles this file
 * once per header and language standard, with -pedantic and warnings as
 * errors. */
#include KOHALF_HEADER
#include KOHALF_HEADER

int main(void) { return 0; }
