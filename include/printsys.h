/* printsys.h: the printing-interface layer that the settings library asks for
 * a printer driver's capabilities, page metrics and escapes.
 *
 * The five calls keep the names and meanings of the system's own printing
 * interfaces, so that the settings library reads as it would against them:
 *
 *   DeviceCapabilitiesA  one capability of a device (spooler query);
 *   CreateICA            opens an information context on a device;
 *   GetDeviceCaps        one metric of an open information context;
 *   Escape               one escape of an open information context;
 *   DeleteDC             closes an information context.
 *
 * Which printer driver answers is the layer's one piece of state, the way an
 * installed driver is system state. By default a built-in simulated driver
 * for the KORVO RQ-517V answers (its values are listed at
 * PrintSysInstallDriver); a host, such as a test or a port to a real printing
 * system, installs its own with PrintSysInstallDriver.
 *
 * Device modes are passed as the bytes of the caller's device mode (the
 * 663-byte record of the settings library: the public header fields at their
 * fixed offsets, little-endian); the layer reads them only through the
 * driver. No call lets an exception escape.
 */
#ifndef PRINTSYS_H_
#define PRINTSYS_H_

#include <stdint.h>

#include "printsys_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface; the major number changes (with the library's
 * SOVERSION) only when a record layout, a name or an argument list changes. */
#define PRINTSYS_VERSION_MAJOR 1
#define PRINTSYS_VERSION_MINOR 0
#define PRINTSYS_VERSION_PATCH 0

/* Capability numbers that the built-in driver answers. */
#define PRINTSYS_DC_MINEXTENT 4 /* smallest paper: width low 16 bits, length high 16 */
#define PRINTSYS_DC_MAXEXTENT 5 /* largest paper, same packing */
#define PRINTSYS_DC_BINS 6      /* number of bins; writes the bin numbers (int16 each) */
#define PRINTSYS_DC_COPIES 18   /* largest number of copies */

/* Metric indexes that the built-in driver answers. */
#define PRINTSYS_HORZRES 8     /* printable width in dots */
#define PRINTSYS_VERTRES 10    /* printable height in dots */
#define PRINTSYS_LOGPIXELSX 88 /* dots per inch across */
#define PRINTSYS_LOGPIXELSY 90 /* dots per inch down */

/* Escape numbers that the built-in driver answers; both write a point of two
 * int32 values, x first, in dots. */
#define PRINTSYS_GETPHYSPAGESIZE 12
#define PRINTSYS_GETPRINTINGOFFSET 13

/* A printer driver as the layer sees it. `self` is handed back to every
 * callback unchanged. The callbacks must not throw; each may be called with a
 * null `devMode` when the caller passes none.
 *
 *   capabilities  answers DeviceCapabilitiesA; -1 is failure. `output` may be
 *                 null (then only the count or value is returned).
 *   open          answers CreateICA; 0 means the device cannot be opened.
 *   metric        answers GetDeviceCaps for the device mode of the context.
 *   escape        answers Escape for the device mode of the context; a value
 *                 above 0 is success. `out` is the caller's output buffer. */
typedef struct PrintDriver {
  void *self;
  int32_t (*capabilities)(void *self, const char *device, const char *port, uint16_t capability,
                          void *output, const uint8_t *devMode);
  int32_t (*open)(void *self, const char *driver, const char *device, const char *port,
                  const uint8_t *devMode);
  int32_t (*metric)(void *self, const uint8_t *devMode, int32_t index);
  int32_t (*escape)(void *self, const uint8_t *devMode, int32_t escape, void *out);
} PrintDriver;

/* Asks the installed driver for one capability of `device` on `port` under
 * `devMode` (may be null). Returns the driver's answer; -1 is failure. */
PRINTSYS_EXPORT int32_t DeviceCapabilitiesA(const char *device, const char *port,
                                            uint16_t capability, void *output,
                                            const uint8_t *devMode);

/* Opens an information context on `device` of the driver module `driver` on
 * `port` under `devMode`. Returns NULL when the installed driver cannot open
 * it (or memory runs out). The context keeps the `devMode` pointer, not a
 * copy: the device mode must stay valid until DeleteDC. The context stays
 * with the driver that opened it even if another driver is installed
 * meanwhile. */
PRINTSYS_EXPORT void *CreateICA(const char *driver, const char *device, const char *port,
                                const uint8_t *devMode);

/* One metric of an open context, as the driver answers it for the context's
 * device mode. Returns 0 for a null context. */
PRINTSYS_EXPORT int32_t GetDeviceCaps(void *ic, int32_t index);

/* One escape of an open context; the driver receives the context's device
 * mode and `out`. The input (`inSize`, `in`) is accepted for the interface's
 * sake and not used by the drivers of this layer. Returns the driver's answer
 * (above 0: success), or -1 for a null context. */
PRINTSYS_EXPORT int32_t Escape(void *ic, int32_t escape, int32_t inSize, const void *in,
                               void *out);

/* Closes a context made by CreateICA. Returns 1, or 0 for a null context. */
PRINTSYS_EXPORT int32_t DeleteDC(void *ic);

/* Installs `driver` as the one that answers from now on (NULL: the built-in
 * one) and returns the one that answered until now, which is never NULL:
 * the built-in driver's own record when it was the one answering, so a host
 * driver may forward to it. The layer keeps the pointer, not a copy: the
 * record must stay valid while installed. Not synchronised with queries in
 * flight on other threads beyond the atomicity of the switch itself.
 *
 * The built-in driver, for the KORVO RQ-517V, answers for any device name:
 *   capability 18 (copies): 99;
 *   capability 5 (largest extent): width 2160, length 11000; capability 4
 *     (smallest): width 890, length 1270; tenths of a millimetre, width in
 *     the low 16 bits;
 *   capability 6 (bins): 1, writing the bin number 7 as one int16 when
 *     `output` is not NULL; every other capability: -1;
 *   open: always succeeds;
 *   metric 88 / 90 (dots per inch across / down): the device mode's
 *     dmPrintQuality / dmYResolution, 360 where not positive (or no device
 *     mode); a length of v tenths of a millimetre is (v * dpi + 127) / 254
 *     dots;
 *   escape 12 (physical page): paper width and length (dmPaperWidth,
 *     dmPaperLength; swapped for dmOrientation 2) in dots; escape 13
 *     (printing offset): left and top margins, 30 tenths each, in dots; both
 *     return 1, and 0 without a device mode or output;
 *   metric 8 / 10 (printable width / height): the page in dots less two left
 *     margins / less the top margin and a bottom margin of 140 tenths;
 *     every other metric: 0. */
PRINTSYS_EXPORT const PrintDriver *PrintSysInstallDriver(const PrintDriver *driver);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PRINTSYS_H_ */
