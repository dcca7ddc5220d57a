// HD family: HDMI extension (InfoFrames, AKSV, EDID, repeater mode, HDCP).
//
// Every operation asks the driver anew and keeps nothing. A success code other
// than S_OK from the driver's Get or Set is answered with S_OK.
#include <cstring>

#include "families/hd/hd_handler.h"
#include "families/hd/hd_records.h"
#include "ks/property_sets.h"

namespace zqp {
namespace {

static_assert(hd::EdidRecord::kDataMax == EDID_DATA_MAX, "EDID data area");
static_assert(sizeof(ZQP_INFOFRAME) == INFOFRAME_RECORD_SIZE, "InfoFrame record");

// The property of each InfoFrame kind the caller names.
bool InfoFrameProperty(std::int32_t kind, DWORD* id) {
  static constexpr DWORD kIds[] = {5, 1, 3, 2, 4};  // kinds 1 to 5
  if (kind < 1 || kind > 5) return false;
  *id = kIds[kind - 1];
  return true;
}

}  // namespace

HRESULT CZQHDCapturePropertyHandler::IsHDMIPropertySupported() {
  hd::HdmiSupport support;
  return ks::kHdmiProperties.Read(PropertySet(), KSPROPERTY_HDMI_SUPPORT, support);
}

HRESULT CZQHDCapturePropertyHandler::GetHDMIInfoFrame(std::int32_t kind, ZQP_INFOFRAME* record) {
  DWORD id = 0;
  if (!InfoFrameProperty(kind, &id)) return E_INVALIDARG;
  // Straight into the caller's record, as the driver delivers it.
  return ks::kHdmiProperties.Read(PropertySet(), id, record, INFOFRAME_RECORD_SIZE);
}

HRESULT CZQHDCapturePropertyHandler::GetAKSV(std::uint8_t* aksv) {
  return ks::kHdmiProperties.Read(PropertySet(), KSPROPERTY_HDMI_AKSV, aksv, AKSV_SIZE);
}

HRESULT CZQHDCapturePropertyHandler::SetRepeaterMode(const std::uint8_t* record) {
  // The caller's record, sent unchanged.
  return ks::kHdmiProperties.Write(PropertySet(), KSPROPERTY_HDMI_REPEATER_MODE, record,
                                   REPEATER_MODE_RECORD_SIZE);
}

HRESULT CZQHDCapturePropertyHandler::SetEDID(const std::uint8_t* data, std::int32_t length) {
  if (length > hd::EdidRecord::kDataMax) return E_INVALIDARG;
  if (length > 0 && data == nullptr) return E_POINTER;
  // A length of 0 or below copies nothing and is sent as it is; the rest of the
  // data area is zero.
  hd::EdidRecord record;
  record.setLength(length);
  if (length > 0) std::memcpy(record.bytes(), data, static_cast<std::size_t>(length));
  return ks::kHdmiProperties.Write(PropertySet(), KSPROPERTY_HDMI_EDID, record);
}

HRESULT CZQHDCapturePropertyHandler::GetEDID(std::uint8_t* data, std::int32_t* length) {
  if (length == nullptr) return E_POINTER;
  hd::EdidRecord record;
  const HRESULT hr = ks::kHdmiProperties.Read(PropertySet(), KSPROPERTY_HDMI_EDID, record);
  if (FAILED(hr)) return hr;
  // A length the record cannot hold is no EDID: nothing is copied or reported.
  const std::int32_t edidLength = record.length();
  if (edidLength < 0 || edidLength > hd::EdidRecord::kDataMax) return E_UNEXPECTED;
  if (data == nullptr) {  // the size query
    *length = edidLength;
    return S_OK;
  }
  if (*length < edidLength) {
    *length = edidLength;
    return E_INVALIDARG;
  }
  // The caller's length stays the size of its buffer.
  std::memcpy(data, record.bytes(), static_cast<std::size_t>(edidLength));
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::GetHDCPStatus(std::int32_t* status) {
  hd::Value32 value;
  const HRESULT hr = ks::kHdmiProperties.Read(PropertySet(), KSPROPERTY_HDMI_HDCP_STATUS, value);
  if (FAILED(hr)) return hr;
  if (status != nullptr) *status = value.value();
  return S_OK;
}

HRESULT CZQHDCapturePropertyHandler::SetHDCPContent(std::int32_t content) {
  hd::Value32 value;
  value.setValue(content);
  return ks::kHdmiProperties.Write(PropertySet(), KSPROPERTY_HDMI_HDCP_CONTENT, value);
}

HRESULT CZQHDCapturePropertyHandler::GetHDCPContent(std::int32_t* content) {
  hd::Value32 value;
  const HRESULT hr = ks::kHdmiProperties.Read(PropertySet(), KSPROPERTY_HDMI_HDCP_CONTENT, value);
  if (FAILED(hr)) return hr;
  if (content != nullptr) *content = value.value();
  return S_OK;
}

}  // namespace zqp
