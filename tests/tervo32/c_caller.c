/* A third-party caller of libtervo32: plain C, the public header only. */
#include "tervo32/tervo32.h"

#include <stdio.h>
#include <string.h>

/* Opens the adapter at 0x378 in SPP mode without interrupt, configures a transmit and a receive
 * object and reads an error text. Returns 0 when everything answered as documented, else the step
 * that failed; text receives the German text of -31. */
int CCallerRun(char *text, size_t size) {
  unsigned char data[8] = {0x11, 0x22};
  if (can_open(0x378, -1, 0, 4) != 0) return 1;
  if (can_config(1, 0x123, 0, 2, 1, 0, 0) != 0) return 2;
  if (can_config(2, 0x18FF0001, 1, 8, 0, 1, 0) != 0) return 3;
  if (can_putData(1, data) != 0) return 4;
  if (can_getId(2) != 0x18FF0001u || can_isIdExtd(2) != 1) return 5;
  if (can_config(14, 0, 0, 8, 1, 0, 0) != -13) return 6;
  can_setLanguage(1);
  snprintf(text, size, "%s", can_getErrorTxt(-31));
  can_setLanguage(0);
  can_close();
  if (can_config(1, 0x123, 0, 2, 1, 0, 0) != -46) return 7;
  return 0;
}
