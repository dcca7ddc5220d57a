// Firmware backup and upgrade jobs of the base handler.
#include "frame/property_handler.h"

namespace zqp {

HRESULT CZQPropertyHandler::BackupFirmware(const char*, FirmwareProgressCallback, void*) {
  return E_NOTIMPL;
}
HRESULT CZQPropertyHandler::UpgradeFirmware(const char*, FirmwareProgressCallback, void*) {
  return E_NOTIMPL;
}
HRESULT CZQPropertyHandler::FinishFirmwareOperations(std::int32_t) {
  return E_FAIL;
}
void CZQPropertyHandler::BackupFirmwareWorker() {}
void CZQPropertyHandler::UpgradeFirmwareWorker() {}
void CZQPropertyHandler::StopFirmwareJob() {}

}  // namespace zqp
