/* c_client_test.c: a plain C program linked against the shared library: the
 * header compiles as C and the preview family runs end to end. */
#include <stdio.h>
#include <string.h>

#include "kohalf32.h"

int main(void) {
  DeviceRecord device;
  PreviewExtra extra;
  void *translator = NULL;
  uint8_t pixels[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  uint8_t out[12];
  memset(&device, 0, sizeof device);
  memset(&extra, 0, sizeof extra);
  if (PreviewNewThk(&device, NULL, NULL, NULL, &extra, NULL, 1, &translator) != KOHALF_OK) {
    fprintf(stderr, "PreviewNewThk failed\n");
    return 1;
  }
  if (PreviewTranslateColorsThk(translator, 4, pixels, out, 0, NULL) != KOHALF_OK ||
      memcmp(pixels, out, sizeof out) != 0) {
    fprintf(stderr, "identity translation changed pixels\n");
    return 1;
  }
  if (PreviewDeleteThk(translator) != KOHALF_OK) return 1;
  if (Thunk16ArgumentBytes(0) != 4 || Thunk16ArgumentBytes(11) != 30) return 1;
  printf("c client: ok\n");
  return 0;
}
