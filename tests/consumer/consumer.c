/* A library user's program, built against the installed package: the header
 * is found through zqp::zqpprop, and the exports answer a null filter and a
 * null handle as the header says. */
#include <stdio.h>
#include <zqp.h>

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
  int type = 7;
  char serial[SERIAL_NUMBER_SIZE] = "unchanged";
  check(ZQP_OpenPropertyHandle(NULL, "") == NULL, "open of a null filter answers null");
  check(ZQP_GetDeviceType(NULL) == DEVICE_TYPE_UNKNOWN, "ZQP_GetDeviceType(NULL) == 0");
  check(ZQP_GetSerialNo(NULL, serial) == 0, "ZQP_GetSerialNo(NULL) == 0");
  check(ZQPHD_GetInputType(NULL, &type) == HR_INVALIDARG && type == 7,
        "ZQPHD_GetInputType(NULL) == E_INVALIDARG, nothing written");
  check(ZQPCVBS_IsSignalPresent(NULL) == HR_INVALIDARG, "ZQPCVBS_IsSignalPresent(NULL)");
  /* Two of the decorated names. */
  check(ZQP_IsSignalPresent(NULL) == 0, "ZQP_IsSignalPresent(NULL) == 0");
  check(ZQPHD_GetHDCPStatus(NULL, &type) == HR_INVALIDARG, "ZQPHD_GetHDCPStatus(NULL)");
  ZQP_ClosePropertyHandle(NULL);
  if (failures == 0) printf("consumer: the installed package works\n");
  return failures == 0 ? 0 : 1;
}
