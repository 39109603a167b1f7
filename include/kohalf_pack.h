/* kohalf_pack.h: the resource pack reader for callers of the halftoning
 * module (libkohalfpack).
 *
 * The module reads no files: it asks for each table it needs by identifier
 * and takes the bytes through a Set resource call (see kohalf32.h). A pack
 * is one file holding all those resources; this library opens one, checks
 * its structure before it hands out a byte, and answers each request with a
 * pointer and a size, ready for CmSetResourceSizedThk and
 * HalftoneSetResourceSizedThk:
 *
 *   KohalfPack *pack;
 *   const uint8_t *data;
 *   uint32_t size;
 *   if (KohalfPackOpenFile("default.pack", &pack, NULL, 0) != KOHALF_PACK_OK) ...
 *   while (next >= 0) {
 *     if (KohalfPackFind(pack, next, &data, &size) != KOHALF_PACK_OK) ...
 *     status = CmSetResourceSizedThk(cm, data, size, &next);
 *   }
 *   KohalfPackClose(pack);
 *
 * A pack is untrusted input: every length and offset is checked against the
 * bytes that are there (the layout, the index order, the kinds, the
 * overlaps and the checksum). It does not check what a resource says; the
 * module's sized calls refuse a resource that does not hold what it claims.
 *
 * An open pack is read only: any number of threads may use it at once. The
 * pointers it hands out stay valid until KohalfPackClose.
 */
#ifndef KOHALF_PACK_H_
#define KOHALF_PACK_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define KOHALF_PACK_EXPORT
#else
#define KOHALF_PACK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KOHALF_PACK_VERSION_MAJOR 1
#define KOHALF_PACK_VERSION_MINOR 0

/* ---- Status codes ----------------------------------------------------- */

typedef int32_t KohalfPackStatus;

#define KOHALF_PACK_OK 0
#define KOHALF_PACK_BAD_ARGUMENT 1  /* a NULL pointer where one is needed */
#define KOHALF_PACK_NO_MEMORY 2     /* memory could not be allocated */
#define KOHALF_PACK_CANNOT_READ 3   /* the file cannot be opened or read */
#define KOHALF_PACK_TOO_LARGE 4     /* larger than KOHALF_PACK_MAX_FILE_BYTES */
#define KOHALF_PACK_NOT_A_PACK 5    /* shorter than the header, or no pack mark */
#define KOHALF_PACK_BAD_VERSION 6   /* a pack version this library cannot read */
#define KOHALF_PACK_TRUNCATED 7     /* not the size its header gives */
#define KOHALF_PACK_BAD_INDEX 8     /* an index entry out of order, range or kind */
#define KOHALF_PACK_DAMAGED 9       /* the checksum does not match */
#define KOHALF_PACK_NOT_FOUND 10    /* the pack has no resource of that identifier */

/* The largest pack file KohalfPackOpenFile reads (64 MiB; the default pack
 * is a few megabytes). */
#define KOHALF_PACK_MAX_FILE_BYTES 67108864UL

/* What a resource is, as its index entry records it. */
#define KOHALF_PACK_KIND_SELECTION 1     /* selection table (0, 900) */
#define KOHALF_PACK_KIND_COLOR_TABLE 2   /* color table */
#define KOHALF_PACK_KIND_CHANNEL_MAP 3   /* calibration channel map (980) */
#define KOHALF_PACK_KIND_REFERENCE 4     /* calibration reference values (990) */
#define KOHALF_PACK_KIND_CURVES 5        /* correction curves */
#define KOHALF_PACK_KIND_ID_LIST 6       /* hybrid engine identifier list */
#define KOHALF_PACK_KIND_GRID 7          /* hybrid engine grid definition */
#define KOHALF_PACK_KIND_HYBRID_MATRIX 8 /* hybrid engine threshold matrix */
#define KOHALF_PACK_KIND_SCREEN_TABLE 9  /* matrix engine screen table */
#define KOHALF_PACK_KIND_MATRIX 10       /* matrix engine matrix */

typedef struct KohalfPack KohalfPack;

/* ---- Opening and closing ---------------------------------------------- */

/* Checks `size` bytes at `data` as a pack and, when they are one, stores a
 * new pack holding a copy of them in *pack (the caller's bytes may go
 * afterwards). On failure stores NULL in *pack and returns the status; when
 * `message` is not NULL, a one-line description of the fault (at most
 * messageSize bytes with the terminating zero: "index entry 3 (id 501) of
 * 900 bytes runs past the end of the pack") is written there. */
KOHALF_PACK_EXPORT KohalfPackStatus KohalfPackOpenMemory(const void *data, size_t size,
                                                        KohalfPack **pack, char *message,
                                                        size_t messageSize);

/* As KohalfPackOpenMemory with the bytes of the file at `path`: a regular
 * file (or a pipe) of at most KOHALF_PACK_MAX_FILE_BYTES. The message names
 * the file. */
KOHALF_PACK_EXPORT KohalfPackStatus KohalfPackOpenFile(const char *path, KohalfPack **pack,
                                                      char *message, size_t messageSize);

/* Releases a pack and its bytes. NULL is a no-op. */
KOHALF_PACK_EXPORT void KohalfPackClose(KohalfPack *pack);

/* ---- Resources -------------------------------------------------------- */

/* The bytes of resource `id`: stores their address and count in *data and
 * *size (valid until the pack is closed) and returns 0, or returns
 * KOHALF_PACK_NOT_FOUND and stores NULL and 0. `kind` may be NULL; else the
 * resource's kind is stored there. A NULL `pack`, `data` or `size` returns
 * KOHALF_PACK_BAD_ARGUMENT. */
KOHALF_PACK_EXPORT KohalfPackStatus KohalfPackFind(const KohalfPack *pack, int32_t id,
                                                  const uint8_t **data, uint32_t *size,
                                                  uint32_t *kind);

/* Number of resources in the pack (0 for NULL). */
KOHALF_PACK_EXPORT uint32_t KohalfPackCount(const KohalfPack *pack);

/* The identifier of the index-th resource, in ascending order of
 * identifier; returns KOHALF_PACK_NOT_FOUND for an index at or past the
 * count, KOHALF_PACK_BAD_ARGUMENT for a NULL `pack` or `id`. */
KOHALF_PACK_EXPORT KohalfPackStatus KohalfPackIdAt(const KohalfPack *pack, uint32_t index,
                                                  int32_t *id);

/* One-line meaning of a status code, for messages; never NULL. */
KOHALF_PACK_EXPORT const char *KohalfPackStatusMeaning(KohalfPackStatus status);

#ifdef __cplusplus
}
#endif

#endif /* KOHALF_PACK_H_ */
