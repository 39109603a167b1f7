/* kodrvapi.h: the settings library of the KORVO RQ-517V printer driver.
 *
 * Applications read and change the driver's print settings through six
 * functions. The application describes the printer in a PrinterContext and
 * hands over its own copy of the driver's 663-byte device mode: the public
 * device-mode header (the 148-byte form, or the older 68-byte form) followed
 * by the driver's private area. The library reads settings from that record,
 * checks new values against the installed printer driver's capabilities and
 * its own tables, and writes them, keeping the private fields consistent.
 *
 * Addressing: the public fields are read at context + devModeOffset + their
 * fixed offset (the 148-byte form's offsets, whichever form the header
 * declares); the private fields, which begin at device-mode byte 148, are read
 * at context + extraOffset when newForm is non-zero and at context +
 * extraOffset + 80 when it is 0 (the 68-byte form's driver area begins 80
 * bytes before byte 148). The application keeps the context and the bytes it
 * points into valid for the duration of each call.
 *
 * The printer driver is asked through the printing-interface layer
 * (printsys.h); each query opens what it needs and closes it again, nothing
 * is cached. The library itself keeps no state: every call works only on the
 * records it is given and on constant tables, so calls on distinct records
 * may run on different threads.
 *
 * Results: 0 success, -1 unknown setting (or one that cannot be read,
 * written or ranged), -2 bad argument or value, -7 the setting cannot be read
 * or written now (a field absent from dmFields, a failed driver query, a
 * failed table lookup). A value that fails the check changes nothing.
 *
 * Records are little-endian, packed as given. Range records that hold an array
 * pointer hold a native pointer: on a 32-bit target at the offsets 10 (paper
 * range), 4 (source and media ranges) and 8 (fixed-preset range), on a 64-bit
 * target at 16, 8, 8 and 8. No function lets an exception escape.
 */
#ifndef KODRVAPI_H_
#define KODRVAPI_H_

#include <stdint.h>

#include "kodrvapi_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface; the major number changes (with the library's
 * SOVERSION) only when a record layout, a name or an argument list changes.
 * The records are fixed layouts that callers rely on: no spare room, no new
 * fields. */
#define KODRVAPI_VERSION_MAJOR 1
#define KODRVAPI_VERSION_MINOR 0
#define KODRVAPI_VERSION_PATCH 0

/* ---- Results and setting identifiers ----------------------------------- */

#define KRVD_OK 0
#define KRVD_UNKNOWN_SETTING (-1) /* no such setting, or not readable / writable / ranged */
#define KRVD_BAD_VALUE (-2)       /* null argument or a value the check refused */
#define KRVD_UNAVAILABLE (-7)     /* dmFields bit clear, driver query or table lookup failed */

#define KRVD_DEVMODE_SIZE 663   /* bytes of the device mode */
#define KRVD_DRIVER_INFO_SIZE 34

/* Setting identifiers, with the level KRVD_GetCmdLevel reports. */
#define KRVD_COPIES 10           /* level 2; range, read, write */
#define KRVD_ORIENTATION 20      /* level 1; read, write (no range) */
#define KRVD_PAPER 30            /* level 2; range, read, write */
#define KRVD_PAPER_SOURCE 40     /* level 2; range, read, write */
#define KRVD_COLOR 50            /* level 2; range, read */
#define KRVD_MEDIA 60            /* level 2; range, read */
#define KRVD_QUALITY_PRESET 70   /* level 2; range, read, write */
#define KRVD_ALTERNATE_LAYOUT 80 /* level 3; range, read, write */
#define KRVD_FIXED_PRESET 200    /* level 3; range, read, write */

/* ---- Records ------------------------------------------------------------ */

/* The printer and where its device mode lies (128 bytes); owned by the
 * application. The device mode lies in the same buffer, at the offsets
 * below, counted from the start of this record. */
typedef struct PrinterContext {
  char deviceName[32];    /* printer name, zero-terminated */
  char portName[32];      /* output port name, zero-terminated */
  char driverFile[56];    /* driver file name; the text before its first '.' is the module name */
  uint16_t devModeSize;   /* size of the application's device-mode buffer */
  int16_t devModeOffset;  /* offset of the device mode */
  int16_t extraOffset;    /* offset of the device mode's driver area (the bytes after dmSize) */
  uint16_t newForm;       /* non-zero: 148-byte header form (0x400); 0: 68-byte form (0x30A) */
} PrinterContext;

/* Written by KRVD_GetDrivInfo (34 bytes). */
typedef struct DriverInfo {
  uint16_t infoCode;   /* 48 */
  char modelName[32];  /* "KORVO RQ-517V", padded with zero bytes */
} DriverInfo;

/* Range of setting 30 (paper). Tenths of a millimetre. `paperCodes`, when not
 * NULL, receives `count` paper codes (the library writes the whole list; 9
 * for the built-in tables). On a 32-bit target the pointer sits at offset 10. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(push, 2)
#endif
typedef struct KrvdPaperRange {
  int16_t largestWidth;
  int16_t largestLength;
  int16_t smallestWidth;
  int16_t smallestLength;
  int16_t count;
  int16_t *paperCodes;
} KrvdPaperRange;
#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma pack(pop)
#endif

/* Range of settings 40 (paper bin numbers) and 60 (media identifiers):
 * `items`, when not NULL, receives `count` values of `elementSize` (2) bytes. */
typedef struct KrvdListRange {
  int16_t count;
  int16_t elementSize;
  int16_t *items;
} KrvdListRange;

/* Range of setting 200: the media identifiers usable with a fixed preset.
 * `unused` is never written. */
typedef struct KrvdFixedPresetRange {
  int16_t count;
  int16_t elementSize;
  int16_t unused;
  int16_t *mediaIds;
} KrvdFixedPresetRange;

/* KRVD_GetData output of setting 30; tenths of a millimetre. */
typedef struct KrvdPaperData {
  int16_t paperWidth;
  int16_t paperLength;
  int16_t printableWidth;
  int16_t printableLength;
  int16_t leftOffset;
  int16_t topOffset;
  int16_t paperCode;
  int16_t zero;
} KrvdPaperData;

/* KRVD_SetData value of setting 30: width and length (tenths of a
 * millimetre) are used only for paper code 256, the user-defined size. */
typedef struct KrvdPaperValue {
  int16_t width;
  int16_t length;
  int16_t paperCode;
} KrvdPaperValue;

/* Setting 70, read and written: in force (1 or 0), level (1 or 2), media
 * identifier, color (1 monochrome, 2 color; when read, dmColor). */
typedef struct KrvdQualityPreset {
  int16_t inForce;
  int16_t level;
  int16_t mediaId;
  int16_t color;
} KrvdQualityPreset;

/* Setting 200, read and written: in force (must be 1 when written) and the
 * media identifier. */
typedef struct KrvdFixedPreset {
  int16_t inForce;
  int16_t mediaId;
} KrvdFixedPreset;

/* ---- Entry points ------------------------------------------------------- */

/* Returns 0 when `context` is NULL (it is used only for that test);
 * otherwise fills `info` when it is not NULL and returns 34. */
KODRVAPI_EXPORT int32_t KRVD_GetDrivInfo(const PrinterContext *context, DriverInfo *info);

/* Writes the default device mode into the 663-byte buffer `devMode` (not into
 * the record that devModeOffset names) and returns 1. Bytes 0 to 31
 * (dmDeviceName) and 184 to 247 keep what the application had there. With
 * newForm 0 the header takes the 68-byte form's values. Returns 0, writing
 * nothing, when either pointer is NULL or devModeSize is not 663. */
KODRVAPI_EXPORT int32_t KRVD_GetOrgDevMode(const PrinterContext *context, uint8_t *devMode);

/* The level of a setting: 1 for 20; 2 for 10, 30, 40, 50, 60, 70; 3 for 80
 * and 200; -1 for any other identifier. Returns 0 when `context` is NULL. */
KODRVAPI_EXPORT int32_t KRVD_GetCmdLevel(const PrinterContext *context, int32_t setting);

/* Stores the allowed values of `setting` into `out`: int32 largest copies
 * (10); KrvdPaperRange (30); KrvdListRange of bins (40) or media (60); int16 2
 * (50, 70); int16 1 when the current paper has a second layout code, else 0
 * (80); KrvdFixedPresetRange (200). Returns -2 for a NULL argument (nothing
 * read) and for setting 80 when the current paper is not in the list, -1 for
 * 20 and unknown identifiers, -7 when a driver query or table lookup fails
 * (fields stored before the failure stay stored). Array pointers in `out`
 * must be NULL or hold room for the count that the same call reports. */
KODRVAPI_EXPORT int32_t KRVD_GetRange(PrinterContext *context, int32_t setting, void *out);

/* Reads `setting` into `out`: int16 for 10, 20, 40, 50, 60 (media
 * identifier), 80 (1 when the second layout code is in use); KrvdPaperData
 * (30, asking the driver for the page under this device mode);
 * KrvdQualityPreset (70); KrvdFixedPreset (200). Returns -2 for a NULL
 * argument, -1 for an unknown identifier, -7 when a needed dmFields bit is
 * clear, a driver query fails or the media index matches no media record;
 * fields stored before a failure stay stored. */
KODRVAPI_EXPORT int32_t KRVD_GetData(PrinterContext *context, int32_t setting, void *out);

/* Checks `value` for `setting` and, when it passes, writes it with every
 * private field that goes with it. Integer settings (10, 20, 40, 80) take the
 * value itself; record settings take a pointer cast to intptr_t:
 * KrvdPaperValue (30), KrvdQualityPreset (70), KrvdFixedPreset (200); a NULL
 * record pointer is a bad value. Returns -1 for a setting that cannot be
 * written (50, 60, unknown), -2 for a NULL context or a refused value, -7
 * when a needed dmFields bit is clear or a driver query or table lookup
 * fails. A refused value changes nothing; a failure after the check keeps
 * what was already written. */
KODRVAPI_EXPORT int32_t KRVD_SetData(PrinterContext *context, int32_t setting, intptr_t value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KODRVAPI_H_ */
