// The Zal family: cards whose capture filter implements IZalCaptureDevice.
#pragma once

#include <cstdint>

#include "families/hd/hd_handler.h"

namespace zqp {

class CZalCapturePropertyHandler : public CZQHDCapturePropertyHandler {
 public:
  explicit CZalCapturePropertyHandler(IUnknown* filter);

  std::int32_t GetDeviceType() override;
};

}  // namespace zqp
