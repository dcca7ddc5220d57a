/*
 * Property-control library for video capture devices: the caller's interface.
 *
 * A capture application that has built a DirectShow graph hands the device's
 * capture filter (its IUnknown) and device interface path to
 * ZQP_OpenPropertyHandle and gets an opaque handle back. Every other function
 * takes that handle first and returns an HRESULT (a `long`, holding the 32-bit
 * HRESULT sign-extended where `long` is wider); results are
 * written through the caller's pointers. The library allocates nothing that the
 * caller must free.
 *
 * ZQP_ functions serve every device family and answer a null handle with 0.
 * ZQPHD_ functions serve the HD and Zal families, ZQPCVBS_ functions the CVBS
 * family; both answer a null handle or a handle of another family with
 * E_INVALIDARG (0x80070057), except as noted at the declarations.
 *
 * A handle serves one thread at a time: calls on one handle must not overlap.
 * The one exception is a firmware job, whose worker thread uses the handle
 * beside the caller's thread and calls the progress callback (see
 * FirmwareProgressCallback). Different handles may be used on different
 * threads at once.
 *
 * This header compiles as C99 and as C++. Integers are 32-bit unless stated.
 */
#ifndef ZQP_H_
#define ZQP_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device type codes, as ZQP_GetDeviceType answers them. */
#define DEVICE_TYPE_UNKNOWN 0
#define DEVICE_TYPE_CVBS 1
#define DEVICE_TYPE_HD 2
#define DEVICE_TYPE_HID 3
#define DEVICE_TYPE_ZAL 4

/* Firmware job stages, reported to the progress callback. */
#define FIRMWARE_STAGE_IDLE 0
#define FIRMWARE_STAGE_READING 1
#define FIRMWARE_STAGE_ERASING 2
#define FIRMWARE_STAGE_PROGRAMMING 3
#define FIRMWARE_STAGE_VERIFYING 4
#define FIRMWARE_STAGE_FAILED 5
#define FIRMWARE_STAGE_DONE 6

/* Sizes of the byte records that cross the interface. */
#define INFOFRAME_RECORD_SIZE 72
#define EDID_DATA_MAX 256
#define AKSV_SIZE 5
#define REPEATER_MODE_RECORD_SIZE 647
#define SERIAL_NUMBER_SIZE 25
#define IMAGE_FILE_PATH_MAX 260

/* Sampling phase value meaning "the card chooses the phase itself". */
#define SAMPLING_PHASE_AUTO 255

/* Hardware information, 296 bytes. Texts are in the ANSI code page. */
typedef struct DEVICE_HARDWARE_INFO {
  char text1[256];         /* offset 0 */
  char text2[32];          /* offset 256 */
  unsigned int value32;    /* offset 288 */
  unsigned short value16a; /* offset 292 */
  unsigned short value16b; /* offset 294 */
} DEVICE_HARDWARE_INFO;

/* One HDMI InfoFrame as the source sent it, 72 bytes. */
typedef struct ZQP_INFOFRAME {
  int valid;                 /* offset 0: 1 when the packet's checksum is right */
  unsigned char type;        /* offset 4: first header byte */
  unsigned char version;     /* offset 5: second header byte */
  unsigned char length;      /* offset 6: payload length, 0 to 31 */
  unsigned char checksum;    /* offset 7 */
  unsigned char payload[64]; /* offset 8: the first `length` bytes are significant */
} ZQP_INFOFRAME;

/* Progress of a firmware job: stage (FIRMWARE_STAGE_*), percentage 0 to 100 and
 * the caller's context. Called on the job's worker thread, which waits for it
 * to return.
 *
 * What a callback may do with the job's own handle:
 * - ZQP_ClosePropertyHandle: asks the job to abort; nothing more is reported,
 *   and the handle is freed once the worker has returned (the callback must
 *   not use the handle after the call).
 * - ZQP_FinishFirmwareOperations(handle, abort): records the abort request and
 *   answers E_FAIL at once, without waiting; the job still has to be finished
 *   from another thread.
 * - Other calls on the handle only while the caller's own thread makes none: a
 *   handle serves one thread at a time.
 * ZQP_FinishFirmwareOperations and ZQP_ClosePropertyHandle called from another
 * thread wait for the worker, so a callback that waits for that thread
 * deadlocks, as any wait for a thread that waits for it would. A C++ callback
 * that throws is not called again: the job stops as an abort request stops it
 * and fails. */
typedef void (*FirmwareProgressCallback)(int stage, int percent, void* context);

/* --- ZQP_: every family ----------------------------------------------------- */

/* filter: the capture filter's IUnknown; devicePath: its device interface path.
 * Returns the handle, or null when no device family answers. */
void* ZQP_OpenPropertyHandle(void* filter, const char* devicePath);
/* Ends a running firmware job (as ZQP_FinishFirmwareOperations(handle, 1)) and
 * releases everything the handle holds. A null handle is ignored. Called from
 * the job's own callback, it leaves the release to the worker (see
 * FirmwareProgressCallback). */
void ZQP_ClosePropertyHandle(void* handle);
/* DEVICE_TYPE_*; DEVICE_TYPE_UNKNOWN for a null handle. */
int ZQP_GetDeviceType(void* handle);
long ZQP_GetHardwareInfo(void* handle, DEVICE_HARDWARE_INFO* info);
long ZQP_GetFirmwareVerInfo(void* handle, unsigned char* value8, unsigned int* value32,
                            unsigned char* versionByte);
long ZQP_GetFirmwareVerInfoEx(void* handle, unsigned char* value8, unsigned int* value32,
                              unsigned int* value32b, unsigned char* versionByte);
/* serial: SERIAL_NUMBER_SIZE bytes. */
long ZQP_GetSerialNo(void* handle, char* serial);
long ZQP_GetFeatureData(void* handle, unsigned short featureId, unsigned long long* value);
/* Starts a backup of the firmware into the image file `path` (fewer than
 * IMAGE_FILE_PATH_MAX bytes with its NUL, at most 258 characters). The target
 * is examined before the flash is read: a folder, a missing folder, a file or
 * folder the caller may not write, or a name the system cannot take make the
 * start fail with the system's error as HRESULT_FROM_WIN32 (nothing written,
 * no report). A regular file is written whole or not at all: a temporary file
 * beside it, flushed to the disk, replaces it and keeps its permissions (on
 * Windows its attributes); a link is followed and its target replaced. A file
 * with several names, a device or a FIFO is written in place once the whole
 * image is read. A failed backup leaves an existing file as it was. */
long ZQP_BackupFirmware(void* handle, const char* path, FirmwareProgressCallback callback,
                        void* context);
/* Starts an upgrade from the image file `path`. The file is read once; an image
 * for another model, a damaged file or an image larger than the device's flash
 * fail the job before anything is erased. An abort request does not stop the
 * erase and the programming, only the verification. */
long ZQP_UpgradeFirmware(void* handle, const char* path, FirmwareProgressCallback callback,
                         void* context);
/* Waits for the job; S_OK when it completed. abort: nonzero asks a running read
 * to stop. From the job's own callback it only records the request (see
 * FirmwareProgressCallback). */
long ZQP_FinishFirmwareOperations(void* handle, int abort);

/* --- ZQPHD_: HD and Zal families ------------------------------------------- */

long ZQPHD_IsAutoDetectInputType(void* handle);
long ZQPHD_SetAutoDetectInputType(void* handle, int on);
long ZQPHD_GetSupportedInputTypes(void* handle, int* mask);
long ZQPHD_GetInputType(void* handle, int* type);
long ZQPHD_SetInputType(void* handle, int type);
/* The four signal functions check only for null and serve every family. */
long ZQPHD_IsSignalPresent(void* handle);
long ZQPHD_IsSignalProgressive(void* handle);
long ZQPHD_IsSignalChanged(void* handle);
long ZQPHD_GetSignalFormat(void* handle, int* width, int* height, int* frameDuration);
long ZQPHD_GetDefClip(void* handle, int* left, int* top, int* width, int* height);
long ZQPHD_GetClip(void* handle, int* left, int* top, int* width, int* height);
long ZQPHD_SetClip(void* handle, int left, int top, int width, int height);
long ZQPHD_GetSamplingPhaseRange(void* handle, unsigned char* minimum, unsigned char* maximum,
                                 unsigned char* defaultPhase);
long ZQPHD_GetSamplingPhase(void* handle, unsigned char* phase);
long ZQPHD_SetSamplingPhase(void* handle, int automatic, unsigned char phase);
long ZQPHD_GetSamplingCountRange(void* handle, int* minimum, int* maximum, int* defaultCount);
long ZQPHD_GetSamplingCount(void* handle, int* count);
long ZQPHD_SetSamplingCount(void* handle, int count);
long ZQPHD_GetScaleType(void* handle, int* type);
/* The three Set functions for scale, deinterlace and flip answer S_OK and do
 * nothing on a USB (DEVICE_TYPE_HID) handle. */
long ZQPHD_SetScaleType(void* handle, int type);
long ZQPHD_GetDeinterlaceType(void* handle, int* type);
long ZQPHD_SetDeinterlaceType(void* handle, int type);
long ZQPHD_GetFlipMode(void* handle, int* first, int* second);
long ZQPHD_SetFlipMode(void* handle, int first, int second);
/* index: 0 brightness, 1 contrast, 2 hue, 3 saturation, 4 colour enable. */
long ZQPHD_GetVideoProcParamRange(void* handle, int index, int* minimum, int* maximum,
                                  int* defaultValue);
long ZQPHD_GetVideoProcParam(void* handle, int index, int* value);
long ZQPHD_SetVideoProcParam(void* handle, int index, int value);
/* Six values grouped by component: c1 first, c1 second, c2 first, ... */
long ZQPHD_GetRGBComponentProcParam(void* handle, int* c1a, int* c1b, int* c2a, int* c2b, int* c3a,
                                    int* c3b);
long ZQPHD_SetRGBComponentProcParam(void* handle, int c1a, int c1b, int c2a, int c2b, int c3a,
                                    int c3b);
long ZQPHD_IsHDMIPropertySupported(void* handle);
/* kind 1 to 5. */
long ZQPHD_GetHDMIInfoFrame(void* handle, int kind, ZQP_INFOFRAME* record);
/* aksv: AKSV_SIZE bytes. */
long ZQPHD_GetAKSV(void* handle, unsigned char* aksv);
/* record: REPEATER_MODE_RECORD_SIZE bytes, sent unchanged. */
long ZQPHD_SetRepeaterMode(void* handle, const unsigned char* record);
long ZQPHD_SetEDID(void* handle, const unsigned char* data, int length);
/* data null: stores the EDID's length. Otherwise *length is the buffer's size. */
long ZQPHD_GetEDID(void* handle, unsigned char* data, int* length);
/* event: a Win32 event handle that the driver signals. */
long ZQPHD_EnableEventNotify(void* handle, unsigned int eventId, void* event);

/* --- ZQPCVBS_: CVBS family ------------------------------------------------- */

long ZQPCVBS_IsSignalPresent(void* handle);
long ZQPCVBS_IsSignalChanged(void* handle);
long ZQPCVBS_GetSignalFormat(void* handle, int* width, int* height, int* frameDuration);
long ZQPCVBS_IsSquarePixelMode(void* handle);
long ZQPCVBS_SetSquarePixelMode(void* handle, int mode);
long ZQPCVBS_GetClip(void* handle, int* x, int* y, int* cx, int* cy);
long ZQPCVBS_SetClip(void* handle, int x, int y, int cx, int cy);
long ZQPCVBS_GetScaleType(void* handle, int* type);
long ZQPCVBS_SetScaleType(void* handle, int type);
long ZQPCVBS_GetDeinterlaceType(void* handle, int* type);
long ZQPCVBS_SetDeinterlaceType(void* handle, int type);
/* index: 0 brightness, 1 contrast, 2 hue, 3 saturation. */
long ZQPCVBS_GetVideoProcParamRange(void* handle, int index, int* minimum, int* maximum,
                                    int* defaultValue);
long ZQPCVBS_GetVideoProcParam(void* handle, int index, int* value);
long ZQPCVBS_SetVideoProcParam(void* handle, int index, int value);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* --- The five functions exported under C++ decorated names -----------------
 *
 * ZQP_IsSignalPresent, ZQP_GetSignalFormat and the three HDCP functions carry
 * the names that a Microsoft x64 C++ compiler gives these declarations
 * ("?ZQP_IsSignalPresent@@YAJPEAX@Z" and so on). A Microsoft C++ caller gets
 * them from the plain declarations; GCC and Clang callers reach the same names
 * through assembler labels; a Microsoft C caller through linker alternate
 * names. On other systems they keep the C++ decoration of the host compiler.
 */
#if defined(__cplusplus) && defined(_MSC_VER)
#define ZQP_DECORATED_(msvcName, hostName)
#elif defined(__MINGW32__) && (defined(__GNUC__) || defined(__clang__))
#define ZQP_DECORATED_(msvcName, hostName) __asm__("\"" msvcName "\"")
#elif defined(_MSC_VER)
#define ZQP_DECORATED_(msvcName, hostName)
#define ZQP_MSVC_C_ALIASES_ 1
#elif defined(__cplusplus)
#define ZQP_DECORATED_(msvcName, hostName)
#else
#define ZQP_DECORATED_(msvcName, hostName) __asm__(hostName)
#endif

/* Part of the ZQP_ family: a null handle answers 0. */
long ZQP_IsSignalPresent(void* handle)
    ZQP_DECORATED_("?ZQP_IsSignalPresent@@YAJPEAX@Z", "_Z19ZQP_IsSignalPresentPv");
long ZQP_GetSignalFormat(void* handle, int* width, int* height, int* frameDuration)
    ZQP_DECORATED_("?ZQP_GetSignalFormat@@YAJPEAXPEAH11@Z", "_Z19ZQP_GetSignalFormatPvPiS0_S0_");
/* Part of the ZQPHD_ family. A null status pointer still reads the status. */
long ZQPHD_GetHDCPStatus(void* handle, int* status)
    ZQP_DECORATED_("?ZQPHD_GetHDCPStatus@@YAJPEAXPEAH@Z", "_Z19ZQPHD_GetHDCPStatusPvPi");
long ZQPHD_SetHDCPContent(void* handle, int content)
    ZQP_DECORATED_("?ZQPHD_SetHDCPContent@@YAJPEAXH@Z", "_Z20ZQPHD_SetHDCPContentPvi");
long ZQPHD_GetHDCPContent(void* handle, int* content)
    ZQP_DECORATED_("?ZQPHD_GetHDCPContent@@YAJPEAXPEAH@Z", "_Z20ZQPHD_GetHDCPContentPvPi");

#ifdef ZQP_MSVC_C_ALIASES_
#pragma comment(linker, "/alternatename:ZQP_IsSignalPresent=?ZQP_IsSignalPresent@@YAJPEAX@Z")
#pragma comment(linker, \
                "/alternatename:__imp_ZQP_IsSignalPresent=__imp_?ZQP_IsSignalPresent@@YAJPEAX@Z")
#pragma comment(linker, "/alternatename:ZQP_GetSignalFormat=?ZQP_GetSignalFormat@@YAJPEAXPEAH11@Z")
#pragma comment( \
    linker,      \
    "/alternatename:__imp_ZQP_GetSignalFormat=__imp_?ZQP_GetSignalFormat@@YAJPEAXPEAH11@Z")
#pragma comment(linker, "/alternatename:ZQPHD_GetHDCPStatus=?ZQPHD_GetHDCPStatus@@YAJPEAXPEAH@Z")
#pragma comment( \
    linker, "/alternatename:__imp_ZQPHD_GetHDCPStatus=__imp_?ZQPHD_GetHDCPStatus@@YAJPEAXPEAH@Z")
#pragma comment(linker, "/alternatename:ZQPHD_SetHDCPContent=?ZQPHD_SetHDCPContent@@YAJPEAXH@Z")
#pragma comment( \
    linker, "/alternatename:__imp_ZQPHD_SetHDCPContent=__imp_?ZQPHD_SetHDCPContent@@YAJPEAXH@Z")
#pragma comment(linker, "/alternatename:ZQPHD_GetHDCPContent=?ZQPHD_GetHDCPContent@@YAJPEAXPEAH@Z")
#pragma comment( \
    linker,      \
    "/alternatename:__imp_ZQPHD_GetHDCPContent=__imp_?ZQPHD_GetHDCPContent@@YAJPEAXPEAH@Z")
#undef ZQP_MSVC_C_ALIASES_
#endif
#undef ZQP_DECORATED_

#endif /* ZQP_H_ */
