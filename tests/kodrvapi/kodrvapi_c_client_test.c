/* c_client_test.c: a plain C program linked against the shared settings
 * library: the headers compile as C, the record layouts hold for this
 * target, and a device mode is made, changed and read back. */
#include <stdio.h>
#include <string.h>

#include "kodrvapi.h"
#include "kodrvapi/record_layout.h"

#define CHECK(condition)                                   \
  do {                                                     \
    if (!(condition)) {                                    \
      fprintf(stderr, "failed: %s\n", #condition);         \
      return 1;                                            \
    }                                                      \
  } while (0)

int main(void) {
  static unsigned char buffer[128 + KRVD_DEVMODE_SIZE];
  PrinterContext *context = (PrinterContext *)buffer;
  KrvdPaperValue paper = {1000, 1500, 256};
  KrvdPaperData data;
  KrvdPaperRange range;
  int16_t codes[9];
  DriverInfo info;

  strcpy(context->deviceName, "KORVO RQ-517V");
  strcpy(context->driverFile, "KORVO517.DRV");
  context->devModeSize = KRVD_DEVMODE_SIZE;
  context->devModeOffset = 128;
  context->extraOffset = 128 + 148;
  context->newForm = 1;
  CHECK(KRVD_GetDrivInfo(context, &info) == KRVD_DRIVER_INFO_SIZE);
  CHECK(strcmp(info.modelName, "KORVO RQ-517V") == 0);
  CHECK(KRVD_GetOrgDevMode(context, buffer + 128) == 1);
  memset(&range, 0, sizeof range);
  range.paperCodes = codes;
  CHECK(KRVD_GetRange(context, KRVD_PAPER, &range) == KRVD_OK);
  CHECK(range.count == 9 && codes[8] == 256);
  CHECK(KRVD_SetData(context, KRVD_PAPER, (intptr_t)&paper) == KRVD_OK);
  CHECK(KRVD_GetData(context, KRVD_PAPER, &data) == KRVD_OK);
  CHECK(data.paperCode == 256 && data.paperWidth == 1000 && data.paperLength == 1500);
  CHECK(KRVD_SetData(context, KRVD_COPIES, 100) == KRVD_BAD_VALUE);
  printf("kodrvapi c client: ok\n");
  return 0;
}
