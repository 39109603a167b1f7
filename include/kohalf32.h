/* kohalf32.h: the C interface of the halftoning module.
 *
 * The module turns the RGB rows that a printer driver renders into the
 * printer's dot bit planes, and serves the driver's screen preview. It reads
 * no files: every table it needs is a resource blob that the caller hands
 * over, one per call, when an object asks for it by identifier (the resource
 * pull protocol): creation stores the identifier of the first resource in the
 * caller's `nextResourceId`; every Set resource call receives the bytes of the
 * resource last asked for and stores the next identifier, or -1 when the
 * object needs nothing more.
 *
 * Three families, each with its own opaque object:
 *   Preview...   a preview translator (brightness, contrast, saturation,
 *                balance, gamma, sharpening) for RGB pixel runs;
 *   Cm...        a color-management object that builds the RGB-to-ink table
 *                (a LutBlock) and translates pixels through it;
 *   Halftone...  a halftoning object made from a HalftoneParams record and a
 *                LutBlock, turning row segments into bit planes.
 *
 * Every entry point returns a StatusCode (0 success, the codes below
 * failure) except CmGetLutThk. No entry point lets an exception escape. One
 * object takes one call at a time; distinct objects may be used from
 * different threads at once, except that a halftoning object reads the
 * LutBlock of the color-management object it was made from (see
 * HalftoneNewThk).
 *
 * Records are little-endian with the field order given. On a 32-bit target
 * DeviceRecord is 60 bytes, PreviewExtra 8 and HalftoneParams 44; on a 64-bit
 * target the pointer fields widen and shift what follows them.
 */
#ifndef KOHALF32_H_
#define KOHALF32_H_

#include <stdint.h>

#include "kohalf32_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface. The major number changes (with the library's
 * SOVERSION) only when a record layout, a name or an argument list changes;
 * the records are fixed layouts that outside callers rely on. */
#define KOHALF32_VERSION_MAJOR 1
#define KOHALF32_VERSION_MINOR 0
#define KOHALF32_VERSION_PATCH 0

/* ---- Status codes ----------------------------------------------------- */

typedef int32_t StatusCode;

/* The values are fixed and never change; every one fits in 16 bits, since
 * the 16-bit caller receives the low 16 bits. High byte 1: memory and
 * generic failures; 2: refused arguments or requests; 3: resource contents
 * that offer nothing usable. */
#define KOHALF_OK 0                     /* success */
#define KOHALF_GENERAL_FAILURE 256      /* general failure */
#define KOHALF_NO_MEMORY 257            /* memory could not be allocated */
#define KOHALF_LOCK_FAILED 258          /* memory could not be locked (or a null translator) */
#define KOHALF_UNLOCK_FAILED 259        /* a block could not be unlocked */
#define KOHALF_FREE_FAILED 260          /* a block could not be released */
#define KOHALF_NOT_NOW 512              /* a request that cannot be served now */
#define KOHALF_BAD_PARAMETERS 513       /* refused parameters (settings, records) */
#define KOHALF_BAD_PARAMETERS_514 514   /* refused parameters (sharpening, gamma, table) */
#define KOHALF_BAD_PARAMETERS_515 515   /* refused parameters (layout, reserved argument) */
#define KOHALF_OUTSIDE_ROW 518          /* band call outside the row */
#define KOHALF_BAND_FLAG_REFUSED 522    /* band call refused: reserved flag not 0 */
#define KOHALF_BAND_POINTER_REFUSED 523 /* band call refused: reserved pointer not null */
#define KOHALF_NO_USABLE_ENTRY 768      /* a resource offers no usable entry */

/* Inline in C99, C++ and GNU C89 (as __inline__), so that a program that
 * includes this header without calling the helper gets no unused-function
 * warning; a plain static function elsewhere. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define KOHALF32_INLINE static inline
#elif defined(__GNUC__)
#define KOHALF32_INLINE static __inline__
#else
#define KOHALF32_INLINE static
#endif

/* One-line meaning of a status code, for messages; never NULL. */
KOHALF32_INLINE const char *KohalfStatusMeaning(StatusCode status) {
  switch (status) {
    case 0: return "success";
    case 256: return "general failure";
    case 257: return "memory could not be allocated";
    case 258: return "memory could not be locked, or no object was given";
    case 259: return "a block could not be unlocked";
    case 260: return "a block could not be released";
    case 512: return "a request that cannot be served now";
    case 513: return "refused parameters (an adjustment setting or a record)";
    case 514: return "refused parameters (sharpening, gamma or a table)";
    case 515: return "refused parameters (pixel layout or reserved argument)";
    case 518: return "band call outside the row";
    case 522: return "band call refused: reserved flag is not 0";
    case 523: return "band call refused: reserved pointer is not null";
    case 768: return "a resource offers no usable entry";
    default: return "unknown status";
  }
}

/* ---- Records ---------------------------------------------------------- */

/* One keyed option: `value` is the address of the option's data. Keys read
 * by the module: 1 gamma (int32, gamma x 100, 0 meaning 150), 256
 * previewCurves (768 bytes: red, green, blue curves), 512 calibration (the
 * calibration block). Other keys are ignored. */
typedef struct OptionEntry {
  int32_t key;
  const void *value;
} OptionEntry;

/* `count` entries follow; a count of 0 or less means no options. Lookup
 * takes the first entry whose key matches. */
typedef struct OptionList {
  int32_t count;
  OptionEntry entries[1];
} OptionList;

/* The job record of the preview translator and the color-management
 * object. The six adjustment settings lie in -50..50. */
typedef struct DeviceRecord {
  int32_t adjustMode;   /* 0: curves from the settings; else needs previewCurves */
  int32_t brightness, contrast, saturation;
  int32_t redBalance, greenBalance, blueBalance;
  int32_t selectNumber; /* matched with the last column of a selection row */
  int32_t selectCode;   /* matched with the code of a selection row */
  int32_t modeOverride; /* 1 and 4 override the table mode */
  int32_t modeRequest;  /* requested table mode */
  int32_t grayOption;   /* 50 lets the color table's gray axis be rewritten */
  void *spareData1;     /* not read */
  void *spareData2;     /* not read */
  const OptionList *options; /* NULL: no options */
} DeviceRecord;

/* The preview's sharpening record: sharpenMode 0 none, 1, 2 or 3. */
typedef struct PreviewExtra {
  int32_t sharpenMode;
  void *extraData; /* not read */
} PreviewExtra;

/* A halftoning job. method 2 selects the threshold-matrix engine, any other
 * value the hybrid engine (0 two-level, 3 screening, anything else error
 * diffusion). */
typedef struct HalftoneParams {
  int32_t method, variant, inputFormat, colorInput;
  int32_t resolutionX, resolutionY;
  int32_t unused24;
  /* Ratio of source pixels to output pixels along a row; what it does to
   * the bytes of a band call is given at HalftoneThk. Hybrid engine: 1 each
   * source pixel feeds two output pixels, -1 two source bytes make one
   * output pixel in single-plane jobs (color jobs read one pixel per output
   * pixel), any other value one to one. Threshold-matrix engine: r > 0
   * gives r + 1 dots (taken as 16 bits) per source pixel, r < 0 makes two
   * dots of every pixelCount and builds each of them, with color
   * preparation, from the component-wise minimum of two source pixels. */
  int32_t pixelRepeat;
  int32_t unused32;
  /* Width of an output row in pixels (taken as unsigned): both engines
   * refuse a band call with startX + pixelCount above it, and size their
   * row buffers from it. */
  int32_t maxPixels;
  void *callerData;   /* replaced by the separately passed pointer; not read */
} HalftoneParams;

typedef void *MemHandle;

/* The color table block that CmGetLutThk hands out and both halftoning
 * engines read. Entry (i1, i2, i3) of gridTable is the channelCount bytes at
 * ((i1 * gridCount2 + i2) * gridCount3 + i3) * channelCount; channel k is
 * ink k (cyan, magenta, yellow, black). */
typedef struct LutBlock {
  int32_t lutKind, channelCount, keepGrayAxis;
  int32_t engineWords[4]; /* [0] inkLevel, [2] totalInk */
  int32_t toneWords[5];   /* [0], [1] ink-correction percentages */
  int32_t gridCount1, gridCount2, gridCount3;
  uint8_t axis1[32], axis2[32], axis3[32];
  uint8_t grayToLastChannel[256];
  uint8_t *gridTable;
  MemHandle gridTableHandle;
  int32_t lutResourceId, firstHalftoneResourceId;
  MemHandle selfHandle;
} LutBlock;

/* ---- Preview translator ---------------------------------------------- */

/* Creates a preview translator from `device` (its first seven fields and
 * its options, taken from `options`), `extra` (sharpenMode) and
 * `pixelLayout` (1: R,G,B; 2: B,G,R; 3: X,R,G,B with byte X untouched).
 * `spareData1`, `spareData2` and `extraData` replace the pointer fields of
 * the private copies and are not read.
 * Returns 0; 257/258 when memory fails (nothing is stored in *translator);
 * 513 for a setting outside -50..50 or a non-zero adjustMode without
 * previewCurves; 514 for sharpenMode outside 0..3 or gamma outside
 * 100..300; 515 for an unknown pixelLayout. On 513, 514 and 515 the
 * translator has been stored in *translator and must still be released with
 * PreviewDeleteThk. A NULL `device` or `extra` returns 513 and stores
 * nothing. */
KOHALF32_EXPORT StatusCode PreviewNewThk(const DeviceRecord *device, void *spareData1,
                                         void *spareData2, const OptionList *options,
                                         const PreviewExtra *extra, void *extraData,
                                         int32_t pixelLayout, void **translator);

/* Releases a translator. Returns 0, or 259/260 when its block could not be
 * unlocked or released (a NULL translator returns 259). */
KOHALF32_EXPORT StatusCode PreviewDeleteThk(void *translator);

/* Translates `pixelCount` pixels from `source` to `destination` (both in the
 * translator's layout; they may be the same buffer). Returns 0; 258 for a
 * NULL translator; 257/258 when sharpening cannot get its luminance line
 * (the unsharpened pixels have then been written). `spareValue` and
 * `sparePointer` are not read. */
KOHALF32_EXPORT StatusCode PreviewTranslateColorsThk(void *translator, uint32_t pixelCount,
                                                     const uint8_t *source, uint8_t *destination,
                                                     int32_t spareValue, void *sparePointer);

/* ---- Color management ------------------------------------------------- */

/* Creates a color-management object from private copies of `device` (pointer
 * fields from arguments 2 to 4) and `params` (callerData from argument 6);
 * `reserved` is not read. Stores 0 in *nextResourceId: the first resource is
 * the selection table. Returns 0, 257 or 258 (nothing allocated then), or
 * 513 for a NULL `device` or `params`. */
KOHALF32_EXPORT StatusCode CmNewThk(const DeviceRecord *device, void *spareData1,
                                    void *spareData2, const OptionList *options,
                                    const HalftoneParams *params, void *callerData,
                                    void *reserved, int32_t *nextResourceId, void **cm);

/* Feeds the resource last asked for: the selection table, the color table it
 * chose, then with a calibration option resources 980, 990, 900 and the
 * chosen curves. Stores the next identifier, -1 once the table is complete.
 * Returns 0, 257, 258 or 768 (also for a color table this module does not
 * support: grid counts that differ or lie outside 2..32, no channel, an axis
 * not strictly ascending from 0 to 255). Once -1 was stored or a call
 * failed, the sequence has ended: further calls return 512 and change
 * nothing. A NULL `cm` returns 258, a NULL `nextResourceId` 513. The
 * resource is trusted: it carries no length, so prefer
 * CmSetResourceSizedThk. */
KOHALF32_EXPORT StatusCode CmSetResourceThk(void *cm, const uint8_t *data,
                                            int32_t *nextResourceId);

/* As CmSetResourceThk, reading no byte at or past data[size]; a resource
 * shorter than its own header bytes say is refused with 768. */
KOHALF32_EXPORT StatusCode CmSetResourceSizedThk(void *cm, const uint8_t *data, uint32_t size,
                                                 int32_t *nextResourceId);

/* Releases the object with its LutBlock, grid table and any unfinished
 * calibration. Returns 0; 258 for a NULL `cm`. */
KOHALF32_EXPORT StatusCode CmDeleteThk(void *cm);

/* Translates `pixelCount` RGB pixels (layout by params.inputFormat: 1 R,G,B;
 * 2 B,G,R; other X,R,G,B) into channelCount ink bytes each; any count is
 * translated whole (a count of 0 or less translates nothing). Returns 0;
 * 258 for a NULL `cm`; 512 before a color table has been loaded; 513 for a
 * NULL buffer. `spareValue` and `sparePointer` are not read. */
KOHALF32_EXPORT StatusCode CmTranslateColorsThk(void *cm, int32_t pixelCount,
                                                const uint8_t *source, uint8_t *destination,
                                                int32_t spareValue, void *sparePointer);

/* The object's LutBlock; it belongs to the object and lives until
 * CmDeleteThk. NULL for a NULL `cm`. */
KOHALF32_EXPORT LutBlock *CmGetLutThk(void *cm);

/* ---- Halftoning ------------------------------------------------------- */

/* Creates a halftoning object from a private copy of `params` (callerData
 * from argument 2) and the LutBlock of a complete color-management object,
 * and stores the identifier of its first resource in *nextResourceId.
 * method 2 (threshold-matrix engine) regrids `lut` in place to 25 levels per
 * axis and copies it; returns 0, or 256 for a NULL argument, memory that
 * cannot be had, a table that is not four channels or cannot be regridded
 * (the caller's table is then unchanged). Any other method (hybrid engine)
 * copies the block and reads its gridTable until the second Set resource
 * call, so the color-management object must live at least that long;
 * returns 0, 515 for a non-NULL `reserved`, 513 for a NULL `params`, 514 for
 * a NULL `lut`, 257/258 for memory, or 513 when exactly one of inputFormat
 * and colorInput is 0 (the object is then stored and must be deleted). */
KOHALF32_EXPORT StatusCode HalftoneNewThk(const HalftoneParams *params, void *callerData,
                                          LutBlock *lut, void *reserved,
                                          int32_t *nextResourceId, void **halftoner);

/* Feeds the resource last asked for; stores the next identifier or -1 when
 * the object is ready. A failed call releases the object's tables (only
 * HalftoneDeleteThk is useful afterwards). Hybrid engine: 0, 257/258, 513,
 * 514 or 768 (too long an identifier list, a refused matrix or table, a
 * call after the sequence ended). Threshold-matrix engine: 0, 256, 512 (no
 * resource pending, or an unknown kernel type) or 768 (no screen line for
 * the selector). The resource is trusted: prefer the sized form. */
KOHALF32_EXPORT StatusCode HalftoneSetResourceThk(void *halftoner, const uint8_t *data,
                                                  int32_t *nextResourceId);

/* As HalftoneSetResourceThk, reading no byte at or past data[size]; a
 * resource shorter than its own header bytes say is refused with 768. */
KOHALF32_EXPORT StatusCode HalftoneSetResourceSizedThk(void *halftoner, const uint8_t *data,
                                                       uint32_t size, int32_t *nextResourceId);

/* Halftones one row segment of `pixelCount` output pixels starting at
 * column `startX` of row `row` into bit planes: plane k at destination +
 * k * planeStride, most significant bit first, the first pixel `bitOffset`
 * (0..7) bits into the first byte, whose leading bits are kept. Source: one
 * level byte per pixel (colorInput 0) or 4-byte pixels (bytes 1..3 red,
 * green, blue; inputFormat 4: four ink amounts); the threshold-matrix engine
 * also takes 3-byte pixels (inputFormat 1 and 2). Hybrid engine: 0, 518 when
 * startX + pixelCount exceeds maxPixels, 522 for a non-zero reservedFlag (or
 * a bitOffset outside 0..7), 523 for a non-NULL reservedPointer in a
 * single-plane job, 512 before the object is ready; a refused call changes
 * nothing. Threshold-matrix engine: 0, or 256 for a NULL object, an object
 * not ready, a matrix its kernel needs that never arrived, or startX +
 * pixelCount above maxPixels; a refused call changes nothing. The hybrid
 * engine keeps its error lines and the previous row and end column between
 * calls.
 *
 * Bytes a call touches, with n = pixelCount and r = pixelRepeat. The
 * caller supplies exactly these; nothing before or after them is read or
 * written.
 *
 *   Planes: D dots, from bit bitOffset of the first byte on, so
 *   (bitOffset + D + 7) / 8 bytes of each plane written (one byte, its
 *   leading bits kept and the rest cleared, when D is 0 and bitOffset is
 *   not; none when both are 0).
 *
 *   Hybrid engine: D = n. Plane 0 only for colorInput 0, else four planes,
 *   except that with colorInput 2 the two diffusion kernels with three
 *   inks leave plane 3 alone. Source bytes:
 *     single plane: r 1: (n + 1) / 2; r -1: 2n; any other r: n.
 *     color:        r 1: 4 * ((n + 1) / 2); any other r: 4n.
 *
 *   Threshold-matrix engine: a call makes e entries of d dots each, D =
 *   e * d. r 0: e = n, d = 1. r > 0: e = n / (r + 1) (truncated), d = (r +
 *   1) mod 65536, so the last n mod (r + 1) output pixels of the segment
 *   are not written and a d of 0 writes no dot. r < 0: e = 2n, d = 1, so
 *   D is 2n: twice pixelCount (the row check counts n). Four planes, or
 *   plane 0 only for the gray and bilevel kernels (screen-table kernel
 *   types 9 and 10). Only the low three bits of bitOffset are used. Source
 *   bytes:
 *     inputFormat 4 (ink amounts, read directly): 4e.
 *     inputFormat 0 (read directly): e for kernel types 0, 9 and 10 (one
 *       byte an entry), 4e for the ink kernels (types 1 to 8 step four
 *       bytes an entry whatever the layout).
 *     inputFormat 1, 2 (3-byte pixels), 3 (4-byte pixels, byte 0 unread):
 *       color preparation reads P pixels, 3P or 4P bytes, where P = e for
 *       r >= 0 and P = 2e = 4n for r < 0 (each entry from two neighbouring
 *       pixels).
 *     any other inputFormat: byte 0 of the first pixel only. */
KOHALF32_EXPORT StatusCode HalftoneThk(void *halftoner, const uint8_t *source,
                                       uint8_t *destination, int32_t planeStride,
                                       int32_t bitOffset, uint32_t pixelCount, uint32_t startX,
                                       uint32_t spare, uint32_t row, int32_t reservedFlag,
                                       void *reservedPointer);

/* Releases a halftoning object and every block it owns. Returns 0; 259 or
 * 260 when the object's own block, or (hybrid) one of its tables, could not
 * be unlocked or released, 256 when one of the threshold-matrix engine's
 * tables could not (the object then stays allocated); 256 for NULL. */
KOHALF32_EXPORT StatusCode HalftoneDeleteThk(void *halftoner);

/* ---- The 16-bit argument frames -------------------------------------- */

/* Maps a 16:16 far pointer of the 16-bit caller to an address; 0 must map
 * to NULL. */
typedef void *(*FarPointerMap)(uint32_t farPointer, void *context);

typedef struct Thunk16Bridge Thunk16Bridge;

/* A bridge holds the far-pointer map and the table of 32-bit object tokens
 * handed to the 16-bit side. Returns NULL when memory fails or `map` is
 * NULL. */
KOHALF32_EXPORT Thunk16Bridge *Thunk16BridgeNew(FarPointerMap map, void *mapContext);

/* Releases the bridge (not the objects it handed out). NULL is a no-op. */
KOHALF32_EXPORT void Thunk16BridgeDelete(Thunk16Bridge *bridge);

/* Calls target `targetIndex` (0 HalftoneDeleteThk, 1 HalftoneThk, 2
 * HalftoneSetResourceThk, 3 HalftoneNewThk, 4 CmGetLutThk, 5
 * CmTranslateColorsThk, 6 CmDeleteThk, 7 CmSetResourceThk, 8 CmNewThk, 9
 * PreviewTranslateColorsThk, 10 PreviewDeleteThk, 11 PreviewNewThk) with
 * the 16-bit caller's argument bytes, first argument at offset 0. Returns
 * the low 16 bits of the status (the full 32-bit token for CmGetLutThk);
 * 0xFFFF for an unknown target or a NULL bridge or argument pointer.
 * A token names one live object of one kind (translator, color-management
 * object, LutBlock, halftoning object); a token of another kind, of a
 * deleted object or never handed out reaches the entry point as NULL and
 * gets its status for a missing object. A far pointer the map refuses
 * (first or last byte of a record, identifier, variable, option list or
 * option value), or a null one where the target would dereference it,
 * refuses the call before anything is called: 513 for the creates and the
 * Cm calls, 256 for the Halftone calls (513 for HalftoneNewThk of the
 * hybrid engine), 258 for PreviewTranslateColorsThk. The option list is
 * read in its 32-bit form (count, then key and value per entry), each
 * value a far pointer mapped like the others. */
KOHALF32_EXPORT uint32_t Thunk16Call(Thunk16Bridge *bridge, int32_t targetIndex,
                                     const uint8_t *arguments16);

/* Bytes of the 16-bit argument list of a target (4, 32, 12, 24, 4, 22, 4,
 * 12, 36, 22, 4, 30 in target order); -1 for an unknown target. */
KOHALF32_EXPORT int32_t Thunk16ArgumentBytes(int32_t targetIndex);

/* ---- Allocation-failure testing (KOHALF_FAULT_INJECTION builds only) -- */

#if defined(KOHALF_FAULT_INJECTION)
/* The allocation after `count` more successful ones fails, once; -1: none. */
KOHALF32_EXPORT void MemFailAfter(int32_t count);
/* Blocks allocated and not yet released. */
KOHALF32_EXPORT int32_t MemLiveBlocks(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* KOHALF32_H_ */
