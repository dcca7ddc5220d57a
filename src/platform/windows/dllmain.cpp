// The DLL's entry point: loading and unloading do nothing of the library's own.
#include "zqp_os.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
