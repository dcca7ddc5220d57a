/* Reads the version resource of the zqpprop.dll this program is linked to:
 * the numbers and the texts carry the package's version. */
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <zqp.h>

/* Finds the loaded zqpprop.dll on disk, reads its version resource into one buffer, and compares
   the numbers and texts in it with the ZQP_EXPECTED macros. A wrong value is counted in failures
   and the run goes on, while a missing module or resource ends it at once. Text searches the
   buffer, so main has to fill it first. The exit status is 0 only when nothing failed. */
static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

/* The result points into block and lives as long as it does. A missing entry gives an empty
   string, so callers can pass the result to strcmp unchecked. */
static const char* Text(void* block, const char* name) {
  char query[64];
  char* value = NULL;
  UINT length = 0;
  snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", name);
  if (!VerQueryValueA(block, query, (void**)&value, &length) || length == 0) return "";
  return value;
}

int main(void) {
  static char block[16384];
  char path[MAX_PATH];
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  DWORD size;
  /* Two 16-bit parts share each DWORD: version 2.3 gives 0x00020003. The patch fills the high half
     of ls, so the fourth part must be 0. */
  const DWORD ms = ((DWORD)ZQP_EXPECTED_MAJOR << 16) | ZQP_EXPECTED_MINOR;
  const DWORD ls = (DWORD)ZQP_EXPECTED_PATCH << 16;

  check(ZQP_GetDeviceType(NULL) == DEVICE_TYPE_UNKNOWN, "the DLL answers");
  if (!GetModuleFileNameA(GetModuleHandleA("zqpprop.dll"), path, sizeof path)) {
    fprintf(stderr, "failed: zqpprop.dll is not loaded\n");
    return 1;
  }
  size = GetFileVersionInfoSizeA(path, NULL);
  /* The size is compared with the buffer before anything is read into it. */
  if (size == 0 || size > sizeof block || !GetFileVersionInfoA(path, 0, size, block)) {
    fprintf(stderr, "failed: %s has no version resource\n", path);
    return 1;
  }

  /* On failure fixed stays NULL, which the test below relies on. */
  check(VerQueryValueA(block, "\\", (void**)&fixed, &length) && length >= sizeof *fixed,
        "the fixed part is there");
  if (fixed != NULL) {
    check(fixed->dwSignature == 0xFEEF04BDu, "signature");
    check(fixed->dwFileVersionMS == ms && fixed->dwFileVersionLS == ls, "file version");
    check(fixed->dwProductVersionMS == ms && fixed->dwProductVersionLS == ls, "product version");
    check(fixed->dwFileType == VFT_DLL, "file type DLL");
  }
  check(strcmp(Text(block, "FileVersion"), ZQP_EXPECTED_VERSION) == 0, "FileVersion text");
  check(strcmp(Text(block, "ProductVersion"), ZQP_EXPECTED_VERSION) == 0, "ProductVersion text");
  check(strcmp(Text(block, "ProductName"), "zqp") == 0, "ProductName");
  check(strcmp(Text(block, "OriginalFilename"), "zqpprop.dll") == 0, "OriginalFilename");
  check(strlen(Text(block, "FileDescription")) > 0, "FileDescription");
  if (failures == 0) printf("version resource: %s %s\n", path, ZQP_EXPECTED_VERSION);
  return failures == 0 ? 0 : 1;
}
