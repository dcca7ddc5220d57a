/* The public header compiles as C99 and its functions, the decorated five
 * included, link and answer a null handle from C. */
#include <stdio.h>

#include "zqp.h"

/* HRESULTs arrive in a `long`; where long is 64 bits wide they are sign-extended. */
#define HR_INVALIDARG ((long)(int)0x80070057u)

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

int main(void) {
  int value = 7;
  DEVICE_HARDWARE_INFO info;
  ZQP_INFOFRAME frame;
  check(sizeof(info) == 296, "DEVICE_HARDWARE_INFO is 296 bytes");
  check(sizeof(frame) == INFOFRAME_RECORD_SIZE, "ZQP_INFOFRAME is 72 bytes");
  check(ZQP_OpenPropertyHandle(NULL, "") == NULL, "open of a null filter");
  ZQP_ClosePropertyHandle(NULL);
  check(ZQP_GetDeviceType(NULL) == DEVICE_TYPE_UNKNOWN, "device type of null");
  check(ZQP_IsSignalPresent(NULL) == 0, "ZQP_IsSignalPresent(NULL)");
  check(ZQP_GetSignalFormat(NULL, &value, &value, &value) == 0 && value == 7,
        "ZQP_GetSignalFormat(NULL)");
  check(ZQPHD_GetHDCPStatus(NULL, &value) == HR_INVALIDARG, "ZQPHD_GetHDCPStatus(NULL)");
  check(ZQPHD_SetHDCPContent(NULL, 1) == HR_INVALIDARG, "ZQPHD_SetHDCPContent(NULL)");
  check(ZQPHD_GetHDCPContent(NULL, &value) == HR_INVALIDARG, "ZQPHD_GetHDCPContent(NULL)");
  check(ZQPCVBS_IsSignalPresent(NULL) == HR_INVALIDARG, "ZQPCVBS_IsSignalPresent(NULL)");
  if (failures == 0) printf("public header: C caller ok\n");
  return failures == 0 ? 0 : 1;
}
