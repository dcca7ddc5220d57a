// Device information of the base handler: hardware information, version
// information, version byte and feature data, over the device and feature
// method sets.
#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "device/device_records.h"
#include "device/property_handler.h"
#include "ks/ks_access.h"
#include "ks/sets.h"

namespace zqp {
namespace {

// Reads a UTF-16 text of `units` code units out of a byte record, without
// assuming the record's alignment.
template <std::size_t Units>
void LoadWide(const std::uint8_t* bytes, WCHAR (&text)[Units + 1]) {
  // Units are assembled from byte pairs, low byte first: 41 00 becomes 0x0041.
  for (std::size_t i = 0; i < Units; ++i) {
    text[i] = static_cast<WCHAR>(LoadLE<std::uint16_t>(bytes + 2 * i));
  }
  text[Units] = 0;  // a text the driver did not terminate ends at its field
}

}  // namespace

// Nothing in info changes unless the driver call succeeds, because the answer arrives in a local
// record first.
HRESULT CZQPropertyHandler::GetHardwareInfo(DEVICE_HARDWARE_INFO* info) {
  if (info == nullptr) return E_POINTER;
  device::HardwareInfoW answer;
  const HRESULT hr =
      ks::CallMethod(Control(), METHODSETID_DEVICE, KSMETHOD_DEVICE_HARDWARE_INFO, answer);
  if (FAILED(hr)) return hr;

  info->value32 = answer.value32();
  info->value16a = answer.value16a();
  info->value16b = answer.value16b();

  WCHAR text1[device::HardwareInfoW::kText1Units + 1];
  WCHAR text2[device::HardwareInfoW::kText2Units + 1];
  LoadWide<device::HardwareInfoW::kText1Units>(answer.data() + device::HardwareInfoW::kText1Offset,
                                               text1);
  LoadWide<device::HardwareInfoW::kText2Units>(answer.data() + device::HardwareInfoW::kText2Offset,
                                               text2);
  // The returned length is not looked at: a text that cannot be converted comes out empty and the
  // call still answers S_OK.
  ConvertToField(text1, device::HardwareInfoW::kText1Units, CP_ACP, info->text1,
                 sizeof(info->text1));
  ConvertToField(text2, device::HardwareInfoW::kText2Units, CP_ACP, info->text2,
                 sizeof(info->text2));
  return S_OK;
}

// Every output is optional and a null pointer skips it; when the driver call fails, none is
// written. The text buffers need room for the whole field width, 9 bytes for modelName, 4 for
// text4 and 25 for serial, since CopyTextField may write that many with the NUL.
HRESULT CZQPropertyHandler::GetFirmwareVerInfo(char* modelName, char* text4, std::uint8_t* value8,
                                               std::uint32_t* value32, std::uint32_t* value32b,
                                               std::uint32_t* value32c, std::uint8_t* flashType,
                                               char* serial) {
  device::VersionInfo answer;
  const HRESULT hr =
      ks::CallMethod(Control(), METHODSETID_DEVICE, KSMETHOD_DEVICE_VERSION_INFO, answer);
  if (FAILED(hr)) return hr;

  using VI = device::VersionInfo;
  if (modelName != nullptr) CopyTextField(modelName, answer.modelName(), VI::kModelNameWidth);
  if (text4 != nullptr) CopyTextField(text4, answer.text4(), VI::kText4Width);
  if (value8 != nullptr) *value8 = answer.modelByte();
  if (value32 != nullptr) *value32 = answer.firmwareValue();
  // The order is not that of the record: value32b comes from offset 4 and value32c from offset 0.
  if (value32b != nullptr) *value32b = answer.value4();
  if (value32c != nullptr) *value32c = answer.value0();
  if (flashType != nullptr) *flashType = answer.flashType();
  if (serial != nullptr) CopyTextField(serial, answer.serial(), VI::kSerialWidth);
  return S_OK;
}

HRESULT CZQPropertyHandler::GetVersionByte(std::uint8_t* versionByte) {
  device::VersionByte answer;
  const HRESULT hr =
      ks::CallMethod(Control(), METHODSETID_DEVICE, KSMETHOD_DEVICE_VERSION_BYTE, answer);
  if (FAILED(hr)) return hr;
  if (versionByte != nullptr) *versionByte = answer.value();
  return S_OK;
}

// One record carries both directions: the index and size go out in its first six bytes, and the
// answer is read from the bytes behind them.
HRESULT CZQPropertyHandler::GetFeatureData(std::uint16_t tableIndex, void* buffer,
                                           std::uint32_t size) {
  device::FeatureDataRequest request;
  request.setTableIndex(tableIndex);
  request.setRequestedSize(size);
  const HRESULT hr = ks::CallMethod(Control(), METHODSETID_FEATURE, KSMETHOD_FEATURE_DATA, request);
  if (FAILED(hr)) return hr;
  // The driver is told the caller's full size, but at most 256 bytes are copied back. For a size
  // of 300 the last 44 bytes of the buffer stay untouched and the result is still S_OK.
  const std::size_t n = std::min<std::size_t>(size, device::FeatureDataRequest::kAnswerSize);
  if (n > 0) {
    // A null buffer is an error only when there is something to copy; with size 0 the method is
    // called and S_OK returned.
    if (buffer == nullptr) return E_POINTER;
    std::memcpy(buffer, request.answer(), n);
  }
  return S_OK;
}

// Makes up to two driver calls, the second only if versionByte is wanted. If that one fails, the
// other outputs have already been written.
HRESULT CZQPropertyHandler::GetFirmwareVersion(std::uint8_t* value8, std::uint32_t* value32,
                                               std::uint32_t* value32b, std::uint8_t* versionByte) {
  const HRESULT hr =
      GetFirmwareVerInfo(nullptr, nullptr, value8, value32, value32b, nullptr, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (versionByte == nullptr) return S_OK;
  return GetVersionByte(versionByte);
}

HRESULT CZQPropertyHandler::FindFeature(std::uint16_t featureId, unsigned long long* value) {
  if (value == nullptr) return E_POINTER;
  device::FeatureTable table;
  // The table's 128 bytes are below the 256-byte answer limit, so a success fills it whole. Any
  // driver error becomes E_FAIL, the same code as for an id that is not found.
  if (FAILED(GetFeatureData(0, table.data(), static_cast<std::uint32_t>(table.size())))) {
    return E_FAIL;
  }
  for (std::size_t i = 0; i < device::FeatureTable::kEntries; ++i) {
    const std::uint16_t id = table.id(i);
    // Asking for 0xFFFF itself must not match an unused entry, hence the first test. If an id
    // occurs twice, the lower entry wins.
    if (id != device::FeatureTable::kUnused && id == featureId) {
      *value = table.value(i);
      return S_OK;
    }
  }
  return E_FAIL;
}

}  // namespace zqp
