#include "families/zal/zal_handler.h"

namespace zqp {

CZalCapturePropertyHandler::CZalCapturePropertyHandler(IUnknown*) {}

std::int32_t CZalCapturePropertyHandler::GetDeviceType() {
  return DEVICE_TYPE_ZAL;
}

}  // namespace zqp
