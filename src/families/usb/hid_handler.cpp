/*
 * Answers the property queries of a USB capture device from its HID interface. The constructor
 * opens that interface and keeps the parsed path, whose vendor and product decide which report
 * layout ReadStatus requests. Both layouts end as one 18-byte HID_SIGNAL_STATUS, so the signal
 * queries need not know which reports were read, and each of them reads the device afresh. Only
 * IsSignalChanged keeps a status between calls. The serial number goes another way: a UTF-16
 * string from the device, converted to the ANSI code page.
 */
#include "families/usb/hid_handler.h"

#include <cstring>

#include "common/text.h"
#include "families/usb/hid_discovery.h"

namespace zqp {
namespace {

// HidD_GetSerialNumberString answers into 520 bytes: 260 UTF-16 code units.
constexpr std::size_t kSerialUnits = 260;

// Byte 0 of the report must already hold its identifier, since the HID call takes from there which
// report to fetch. The length passed is that of the whole record, identifier included.
template <std::size_t N>
bool ReadReport(IDeviceServices& services, HANDLE hid, ByteRecord<N>& report) {
  return services.GetInputReport(hid, report.data(), static_cast<ULONG>(report.size())) != FALSE;
}

}  // namespace

CZQHIDCapturePropertyHandler::CZQHIDCapturePropertyHandler(const char* devicePath,
                                                           IDeviceServices& services)
    : CZQVideoPropertyHandler(DEVICE_TYPE_HID, 0),
      m_services(services),
      m_hid(OpenHidInterface(services, devicePath), ServiceFileTraits{&services}) {
  // Without an open interface the path record stays all zero, so DevicePath() then shows no
  // vendor, product or instance.
  if (m_hid) ParseDevicePath(&m_devicePath, devicePath);
}

// The HID interface is closed with its member, before the base releases the
// interfaces.
CZQHIDCapturePropertyHandler::~CZQHIDCapturePropertyHandler() = default;

// Both conditions must hold: product 3 of our own vendor still answers report 0x40, product 4
// answers 0x11 and 0x12, and a higher product number of another vendor does not count.
bool CZQHIDCapturePropertyHandler::UsesStatusReports() const {
  return m_devicePath.vendor == USB_VENDOR_ID_OWN &&
         m_devicePath.product >= USB_PRODUCT_STATUS_LAYOUT_FIRST;
}

HRESULT CZQHIDCapturePropertyHandler::ReadStatus(HID_SIGNAL_STATUS* status) {
  if (!m_hid) return E_FAIL;

  if (!UsesStatusReports()) {
    HID_SIGNAL_STATUS report;
    report.setReportId(HID_REPORT_SIGNAL);
    if (!ReadReport(m_services, m_hid.get(), report)) return E_FAIL;
    // Copied only after a successful read, so a failure leaves the caller's record as it was.
    if (status != nullptr) *status = report;
    return S_OK;
  }

  HidStatusReport report;
  report.setReportId(HID_REPORT_STATUS);
  HidStatusExtraReport extra;
  extra.setReportId(HID_REPORT_STATUS_EXTRA);
  if (!ReadReport(m_services, m_hid.get(), report)) return E_FAIL;
  // Both reports must arrive before the status is touched, and a null status needs both as well.
  if (!ReadReport(m_services, m_hid.get(), extra)) return E_FAIL;
  if (status == nullptr) return S_OK;

  const std::uint32_t state = report.signalState();
  const bool interlaced = report.interlaced() != 0;
  status->Clear();
  status->setReportId(HID_REPORT_SIGNAL);
  // Any state but 0 counts as present, and only 3 as valid: state 1 gives present 1 and valid 0.
  status->setPresent(state != HidStatusReport::kStateNone ? 1 : 0);
  status->setValid(state == HidStatusReport::kStateValid ? 1 : 0);
  status->setValue3(1);
  status->setInterlaced(interlaced ? 1 : 0);
  // The report gives the frame duration; the status holds a field's.
  status->setDuration(interlaced ? report.frameDuration() >> 1 : report.frameDuration());
  status->setWidth(report.width());
  status->setHeight(report.height());
  status->setValue14(extra.value5());
  return S_OK;
}

HRESULT CZQHIDCapturePropertyHandler::IsSignalPresent() {
  HID_SIGNAL_STATUS status;
  if (FAILED(ReadStatus(&status))) return S_FALSE;
  return status.present() != 0 ? S_OK : S_FALSE;
}

HRESULT CZQHIDCapturePropertyHandler::IsSignalProgressive() {
  HID_SIGNAL_STATUS status;
  // Only the interlaced byte is tested; a failed read answers S_FALSE, just as an interlaced
  // signal does.
  if (FAILED(ReadStatus(&status))) return S_FALSE;
  return status.interlaced() == 0 ? S_OK : S_FALSE;
}

HRESULT CZQHIDCapturePropertyHandler::IsSignalChanged() {
  HID_SIGNAL_STATUS status;
  if (FAILED(ReadStatus(&status))) return S_FALSE;
  if (std::memcmp(status.data(), m_lastStatus.data(), status.size()) == 0) return S_FALSE;
  // Stored only on a difference, so one change is reported once; a failed read leaves the stored
  // status alone.
  m_lastStatus = status;
  return S_OK;
}

HRESULT CZQHIDCapturePropertyHandler::GetSignalFormat(std::int32_t* width, std::int32_t* height,
                                                      std::int32_t* frameDuration) {
  HID_SIGNAL_STATUS status;
  if (FAILED(ReadStatus(&status))) return E_FAIL;
  // Undoes the halving in ReadStatus. An odd frame duration loses one unit on the way: 333667 is
  // stored as 166833 and comes back as 333666.
  const std::uint32_t duration =
      status.interlaced() != 0 ? status.duration() * 2u : status.duration();
  if (width != nullptr) *width = status.width();
  if (height != nullptr) *height = status.height();
  if (frameDuration != nullptr) *frameDuration = static_cast<std::int32_t>(duration);
  return S_OK;
}

HRESULT CZQHIDCapturePropertyHandler::Initialize() {
  if (PropertySet() == nullptr) return E_POINTER;
  return AcquireVideoProcAmp();
}

HRESULT CZQHIDCapturePropertyHandler::GetFirmwareVerInfo(
    char* modelName, char* text4, std::uint8_t* value8, std::uint32_t* value32,
    std::uint32_t* value32b, std::uint32_t* value32c, std::uint8_t* flashType, char* serial) {
  // Refused before the device is asked, so the serial number is not filled in either when another
  // output is requested with it.
  if (modelName != nullptr || text4 != nullptr || value8 != nullptr || value32 != nullptr ||
      value32b != nullptr || value32c != nullptr || flashType != nullptr) {
    return E_FAIL;  // this family knows only its serial number
  }
  if (serial == nullptr) return S_OK;
  if (!m_hid) return E_FAIL;

  WCHAR text[kSerialUnits] = {};
  static_assert(sizeof(text) == 520, "the serial number buffer is 520 bytes");
  if (!m_services.GetSerialNumberString(m_hid.get(), text, static_cast<ULONG>(sizeof(text)))) {
    return E_FAIL;
  }
  text[kSerialUnits - 1] = 0;  // the device's answer need not be terminated

  CAutoConvertString converted(text, CP_ACP);
  const char* narrow = converted.Convert();
  if (narrow == nullptr) return E_FAIL;
  const std::size_t length = std::strlen(narrow);
  // Strictly less, because the terminator needs a byte of the field too.
  if (length < SERIAL_NUMBER_SIZE) {
    std::memcpy(serial, narrow, length + 1);
  } else {
    // Cut to the width every family's serial number has, at a character
    // boundary.
    ConvertToField(text, kSerialUnits, CP_ACP, serial, SERIAL_NUMBER_SIZE);
  }
  return S_OK;
}

}  // namespace zqp
