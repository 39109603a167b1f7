/* driver.c: the driver side of the halftoning module, start to end, as a
 * printer driver runs it for one page:
 *
 *   1. open the resource pack (libkohalfpack);
 *   2. make the color-management object and feed it every resource it asks
 *      for, from the pack, through the sized Set resource call;
 *   3. make the halftoning object from the object's color table and feed it
 *      the same way;
 *   4. halftone a small synthetic RGB page, one band call per row;
 *   5. delete both objects (the halftoner first: the hybrid engine reads the
 *      color table of the color object) and close the pack.
 *
 * Usage: kohalf_example PACK [METHOD]
 *   PACK    a resource pack (the installed share/kohalf/default.pack)
 *   METHOD  1 error diffusion (the default), 2 threshold matrix, 3 screening
 *
 * Prints one line: the job and the dots of each ink plane. Exit 0 on
 * success, 1 when a step fails (with a message naming it), 2 for bad
 * arguments. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kohalf32.h"
#include "kohalf_pack.h"

enum { kWidth = 96, kHeight = 64, kPlanes = 4, kRowBytes = (kWidth + 7) / 8 };

typedef StatusCode (*SetResource)(void *object, const uint8_t *data, uint32_t size, int32_t *next);

/* Answers the object's requests from the pack until it needs nothing more
 * (identifier -1). Returns the count of resources fed, or -1 after printing
 * what failed. */
static int FeedFromPack(const KohalfPack *pack, const char *what, void *object, SetResource set,
                        int32_t next) {
  int fed = 0;
  while (next >= 0) {
    const uint8_t *data;
    uint32_t size;
    const int32_t id = next;
    StatusCode status;
    KohalfPackStatus found = KohalfPackFind(pack, id, &data, &size, NULL);
    if (found != KOHALF_PACK_OK) {
      fprintf(stderr, "%s asks for resource %ld: %s\n", what, (long)id, KohalfPackStatusMeaning(found));
      return -1;
    }
    status = set(object, data, size, &next);
    if (status != KOHALF_OK) {
      fprintf(stderr, "%s refused resource %ld: %ld (%s)\n", what, (long)id, (long)status,
              KohalfStatusMeaning(status));
      return -1;
    }
    ++fed;
  }
  return fed;
}

static StatusCode SetCm(void *cm, const uint8_t *data, uint32_t size, int32_t *next) {
  return CmSetResourceSizedThk(cm, data, size, next);
}

static StatusCode SetHalftone(void *halftoner, const uint8_t *data, uint32_t size, int32_t *next) {
  return HalftoneSetResourceSizedThk(halftoner, data, size, next);
}

/* A synthetic page, X,R,G,B pixels: hue across, lightness down. */
static void MakeRow(int y, uint8_t *pixels) {
  int x;
  for (x = 0; x < kWidth; ++x) {
    uint8_t *p = pixels + 4 * x;
    const int shade = 255 * y / (kHeight - 1);
    p[0] = 0;
    p[1] = (uint8_t)(255 * x / (kWidth - 1) * shade / 255);
    p[2] = (uint8_t)(255 * (kWidth - 1 - x) / (kWidth - 1) * shade / 255);
    p[3] = (uint8_t)(shade / 2);
  }
}

static long CountBits(const uint8_t *bytes, int count) {
  long dots = 0;
  int i;
  for (i = 0; i < count; ++i) {
    unsigned v = bytes[i];
    while (v != 0) {
      dots += v & 1u;
      v >>= 1;
    }
  }
  return dots;
}

int main(int argc, char **argv) {
  KohalfPack *pack = NULL;
  DeviceRecord device;
  HalftoneParams params;
  void *cm = NULL, *halftoner = NULL;
  int32_t next = -1;
  int method = 1, fedCm, fedHalftone = -1, y, k, failed = 1;
  long dots[kPlanes] = {0, 0, 0, 0};
  char message[256];
  uint8_t pixels[4 * kWidth];
  uint8_t band[kPlanes * kRowBytes];
  StatusCode status;

  if (argc < 2 || argc > 3 || (argc == 3 && (strcmp(argv[2], "1") != 0 && strcmp(argv[2], "2") != 0 &&
                                             strcmp(argv[2], "3") != 0))) {
    fprintf(stderr, "usage: %s PACK [METHOD: 1, 2 or 3]\n", argv[0]);
    return 2;
  }
  if (argc == 3) method = atoi(argv[2]);
  if (KohalfPackOpenFile(argv[1], &pack, message, sizeof message) != KOHALF_PACK_OK) {
    fprintf(stderr, "%s\n", message);
    return 1;
  }

  /* A color job at 360 by 360 dpi with no adjustments: the keys that the
   * pack's selection table matches (see kohalf resources jobs). */
  memset(&device, 0, sizeof device);
  device.selectCode = 1;
  memset(&params, 0, sizeof params);
  params.method = method;
  params.inputFormat = 3; /* X,R,G,B */
  params.colorInput = 1;
  params.resolutionX = 360;
  params.resolutionY = 360;
  params.maxPixels = kWidth;

  status = CmNewThk(&device, NULL, NULL, NULL, &params, NULL, NULL, &next, &cm);
  if (status != KOHALF_OK) {
    fprintf(stderr, "CmNewThk: %ld (%s)\n", (long)status, KohalfStatusMeaning(status));
    goto done;
  }
  fedCm = FeedFromPack(pack, "the color-management object", cm, SetCm, next);
  if (fedCm < 0) goto done;
  status = HalftoneNewThk(&params, NULL, CmGetLutThk(cm), NULL, &next, &halftoner);
  if (status != KOHALF_OK) {
    fprintf(stderr, "HalftoneNewThk: %ld (%s)\n", (long)status, KohalfStatusMeaning(status));
    goto done;
  }
  fedHalftone = FeedFromPack(pack, "the halftoning object", halftoner, SetHalftone, next);
  if (fedHalftone < 0) goto done;

  for (y = 0; y < kHeight; ++y) {
    MakeRow(y, pixels);
    memset(band, 0, sizeof band);
    status = HalftoneThk(halftoner, pixels, band, kRowBytes, 0, kWidth, 0, 0, (uint32_t)y, 0, NULL);
    if (status != KOHALF_OK) {
      fprintf(stderr, "HalftoneThk, row %d: %ld (%s)\n", y, (long)status, KohalfStatusMeaning(status));
      goto done;
    }
    for (k = 0; k < kPlanes; ++k) dots[k] += CountBits(band + k * kRowBytes, kRowBytes);
  }
  printf("method %d, %dx%d pixels, %d + %d resources: dots C %ld M %ld Y %ld K %ld\n", method, kWidth,
         kHeight, fedCm, fedHalftone, dots[0], dots[1], dots[2], dots[3]);
  failed = 0;

done:
  if (halftoner != NULL && (status = HalftoneDeleteThk(halftoner)) != KOHALF_OK) {
    fprintf(stderr, "HalftoneDeleteThk: %ld (%s)\n", (long)status, KohalfStatusMeaning(status));
    failed = 1;
  }
  if (cm != NULL && (status = CmDeleteThk(cm)) != KOHALF_OK) {
    fprintf(stderr, "CmDeleteThk: %ld (%s)\n", (long)status, KohalfStatusMeaning(status));
    failed = 1;
  }
  KohalfPackClose(pack);
  return failed;
}
