// Zal family: construction and teardown, device information, event
// notification, signal status and input selection.
#include "families/zal/zal_handler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/text.h"
#include "families/zal/zal_records.h"
#include "ks/sets.h"

namespace zqp {
namespace {

// Input kinds of the device's input codes (code >> 8), by library input type.
constexpr std::array<ULONG, 6> kInputKinds = {1, 2, 8, 16, 32, 4};

// The library input type of an input kind, or -1.
int InputTypeOfKind(ULONG kind) {
  for (std::size_t type = 0; type < kInputKinds.size(); ++type) {
    if (kInputKinds[type] == kind) return static_cast<int>(type);
  }
  return -1;
}

// The library's event identifiers 0 to 4 are bits 32 to 36 of the device's
// event mask.
ULONGLONG EventMask(ULONG eventId) {
  if (eventId > 4) return 0;
  return ULONGLONG{1} << (32 + eventId);
}

// The model code in lowercase hexadecimal without leading zeros, with its
// NUL: 2 to 5 bytes.
void ModelCodeText(std::uint16_t code, char (&text)[5]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char reversed[4];
  std::size_t n = 0;
  do {
    reversed[n++] = kDigits[code & 0xF];
    code = static_cast<std::uint16_t>(code >> 4);
  } while (code != 0);
  for (std::size_t i = 0; i < n; ++i)
    text[i] = reversed[n - 1 - i];
  text[n] = '\0';
}

}  // namespace

// --- construction and teardown -------------------------------------------------

CZalCapturePropertyHandler::CZalCapturePropertyHandler(IUnknown* filter)
    : CZQHDCapturePropertyHandler(DEVICE_TYPE_ZAL) {
  if (FAILED(QueryInto(filter, IID_IZalCaptureDevice, m_device))) return;
  ZAL_DEVICE_INFO info;
  if (FAILED(m_device->GetDeviceInfo(&info))) {
    ReleaseDevice();
    return;
  }
  m_inputIndex = info.inputIndex();
  m_registrations.clear();
}

CZalCapturePropertyHandler::~CZalCapturePropertyHandler() {
  ReleaseDevice();
  std::vector<ULONGLONG>().swap(m_registrations);
}

void CZalCapturePropertyHandler::ReleaseDevice() {
  if (!m_device) return;
  for (const ULONGLONG cookie : m_registrations)
    m_device->UnregisterNotification(cookie);  // a failure does not stop the teardown
  m_registrations.clear();
  m_device.Reset();
}

// --- device information --------------------------------------------------------

HRESULT CZalCapturePropertyHandler::GetHardwareInfo(DEVICE_HARDWARE_INFO* info) {
  if (!Device()) return E_FAIL;
  if (info == nullptr) return E_POINTER;
  WCHAR name[zal::kDeviceNameUnits] = {};
  ULONG capacity = zal::kDeviceNameUnits;
  if (FAILED(Device()->GetDeviceName(name, &capacity))) return E_FAIL;
  // The device need not terminate its name within the buffer; the text ends
  // at its NUL or at the buffer's end, and a converted name longer than the
  // field is cut at a character boundary.
  ConvertToField(name, zal::kDeviceNameUnits, CP_ACP, info->text1, sizeof(info->text1));
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetFirmwareVerInfo(char* modelName, char* text4,
                                                       std::uint8_t* value8, std::uint32_t* value32,
                                                       std::uint32_t* value32b, std::uint32_t*,
                                                       std::uint8_t*, char* serial) {
  if (!Device()) return E_FAIL;
  ZAL_DEVICE_INFO info;
  if (FAILED(Device()->GetDeviceInfo(&info))) return E_FAIL;

  char code[5];
  ModelCodeText(info.modelCode(), code);
  if (modelName != nullptr) {
    std::memcpy(modelName, "Zal-", 4);
    std::memcpy(modelName + 4, code, std::strlen(code) + 1);
  }
  if (text4 != nullptr) std::memcpy(text4, code, std::strlen(code) + 1);
  if (value8 != nullptr) *value8 = info.value8();
  if (value32 != nullptr) *value32 = info.value32();
  if (value32b != nullptr) *value32b = info.value32b();
  // A serial number without its NUL in the record ends at the record's end.
  if (serial != nullptr) CopyTextField(serial, info.serial(), ZAL_DEVICE_INFO::kSerialWidth);
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetFeatureData(std::uint16_t, void*, std::uint32_t) {
  return E_NOTIMPL;
}

// --- event notification --------------------------------------------------------

HRESULT CZalCapturePropertyHandler::EnableEventNotify(const GUID* eventSet, ULONG eventId,
                                                      HANDLE event) {
  if (!Device()) return E_FAIL;
  if (eventSet == nullptr || !IsEqualGUID(*eventSet, EVENTSETID_CAPTURE)) return E_FAIL;
  // Room for the cookie first: a registration the list cannot hold would never
  // be withdrawn.
  try {
    m_registrations.reserve(m_registrations.size() + 1);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONGLONG cookie = 0;
  const HRESULT hr = Device()->RegisterNotification(event, EventMask(eventId), &cookie);
  if (FAILED(hr)) return hr;
  m_registrations.push_back(cookie);
  return hr;
}

// --- signal --------------------------------------------------------------------

HRESULT CZalCapturePropertyHandler::IsSignalPresent() {
  if (!Device()) return E_FAIL;
  ZAL_SIGNAL_STATUS status;
  const HRESULT hr = Device()->GetVideoSignalStatus(&status);
  if (FAILED(hr)) return hr;
  return status.state() == ZAL_SIGNAL_STATE_VALID ? S_OK : S_FALSE;
}

HRESULT CZalCapturePropertyHandler::IsSignalProgressive() {
  if (!Device()) return E_FAIL;
  ZAL_SIGNAL_STATUS status;
  if (FAILED(Device()->GetVideoSignalStatus(&status))) return E_FAIL;
  return status.interlaced() != 0 ? S_FALSE : S_OK;
}

HRESULT CZalCapturePropertyHandler::IsSignalChanged() {
  if (!Device()) return E_FAIL;
  ZAL_SIGNAL_STATUS status;
  if (FAILED(Device()->GetVideoSignalStatus(&status))) return E_FAIL;
  // The signature: default clip size, frame duration and the value at 46 of a
  // valid signal; all zero without one.
  std::array<std::uint32_t, 4> signature{};
  if (status.state() == ZAL_SIGNAL_STATE_VALID) {
    signature = {static_cast<std::uint32_t>(status.defaultClipWidth()),
                 static_cast<std::uint32_t>(status.defaultClipHeight()),
                 static_cast<std::uint32_t>(status.frameDuration()),
                 static_cast<std::uint32_t>(status.value46())};
  }
  if (signature == m_lastSignature) return S_FALSE;
  m_lastSignature = signature;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetSignalFormat(std::int32_t* width, std::int32_t* height,
                                                    std::int32_t* frameDuration) {
  if (!Device()) return E_FAIL;
  ZAL_INPUT_TIMING timing;
  const HRESULT hr = Device()->GetInputTiming(&timing);
  if (FAILED(hr)) return hr;
  if (timing.valid() == 0) {
    if (width != nullptr) *width = 0;
    if (height != nullptr) *height = 0;
    if (frameDuration != nullptr) *frameDuration = 0;
    return S_OK;
  }
  ZAL_SIGNAL_STATUS status;
  if (FAILED(Device()->GetVideoSignalStatus(&status))) return E_FAIL;
  if (width != nullptr) *width = status.samplingCount();
  if (height != nullptr) *height = status.height();
  if (frameDuration != nullptr) *frameDuration = status.frameDuration();
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::Initialize() {
  HRESULT hr = CZQHDCapturePropertyHandler::Initialize();
  if (FAILED(hr)) return hr;
  if (!Device()) return E_FAIL;
  // The answers are not kept: the device is only asked once for each.
  ZAL_INPUT_TIMING timing;
  hr = Device()->GetInputTiming(&timing);
  if (FAILED(hr)) return hr;
  ZAL_SIGNAL_STATUS status;
  hr = Device()->GetVideoSignalStatus(&status);
  if (FAILED(hr)) return hr;
  ZAL_AUXILIARY_STATUS auxiliary;
  hr = Device()->GetAuxiliaryStatus(&auxiliary);
  if (FAILED(hr)) return hr;
  return S_OK;
}

// --- input selection -----------------------------------------------------------

HRESULT CZalCapturePropertyHandler::IsAutoDetectInputType() {
  if (!Device()) return E_FAIL;
  BYTE flag = 0;
  if (FAILED(Device()->GetAutoInputDetection(&flag))) return E_FAIL;
  return flag != 0 ? S_OK : S_FALSE;
}

HRESULT CZalCapturePropertyHandler::SetAutoDetectInputType(std::int32_t on) {
  if (!Device()) return E_FAIL;
  if (FAILED(Device()->SetAutoInputDetection(on))) return E_FAIL;
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetSupportedInputTypes(std::int32_t* mask) {
  if (!Device()) return E_FAIL;
  ULONG count = 0;
  HRESULT hr = Device()->GetInputSourceCount(&count);
  if (FAILED(hr)) return hr;
  // The device is told the array's true room, never a count it cannot hold.
  std::array<ULONG, zal::kMaxInputSources> codes{};
  count = std::min<ULONG>(count, zal::kMaxInputSources);
  hr = Device()->GetInputSources(codes.data(), &count);
  if (FAILED(hr)) return hr;
  const ULONG n = std::min<ULONG>(count, zal::kMaxInputSources);
  std::uint32_t bits = 0;
  for (ULONG i = 0; i < n; ++i) {
    const int type = InputTypeOfKind(codes[i] >> 8);
    if (type >= 0) bits |= 1u << type;
  }
  if (mask != nullptr) *mask = static_cast<std::int32_t>(bits);
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::GetInputType(std::int32_t* type) {
  if (!Device()) return E_FAIL;
  ULONG code = 0;
  const HRESULT hr = Device()->GetInputSource(&code);
  if (FAILED(hr)) return hr;
  // A kind outside the table is passed through as the whole code.
  const int known = InputTypeOfKind(code >> 8);
  if (type != nullptr) *type = known >= 0 ? known : static_cast<std::int32_t>(code);
  return S_OK;
}

HRESULT CZalCapturePropertyHandler::SetInputType(std::int32_t type) {
  std::int32_t mask = 0;
  const HRESULT hr = GetSupportedInputTypes(&mask);
  if (FAILED(hr)) return hr;
  if (type < 0 || type >= static_cast<std::int32_t>(kInputKinds.size())) return E_FAIL;
  if ((static_cast<std::uint32_t>(mask) & (1u << type)) == 0) return E_FAIL;
  if (!Device()) return E_FAIL;
  const ULONG code = (kInputKinds[static_cast<std::size_t>(type)] << 8) | m_inputIndex;
  return Device()->SetInputSource(code);
}

}  // namespace zqp
