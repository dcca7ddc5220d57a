// What a Zal handle inherits from the HD and base handlers: the HDCP
// operations over the HDMI property set, and the firmware jobs, whose flash
// detection finds no flash type code here.
#include <gtest/gtest.h>

#include "ks/sets.h"
#include "zal_fixture.h"

namespace zqp::test {
namespace {

using sim::CallKind;

TEST_F(ZalTest, HdcpGoesThroughTheFiltersPropertySet) {
  device_.SetHdcpStatus(0x11);
  int status = 0;
  EXPECT_HR(S_OK, ZQPHD_GetHDCPStatus(handle_, &status));
  EXPECT_EQ(0x11, status);
  EXPECT_EQ(
      1u, device_.Calls(CallKind::Get, PROPSETID_HDMI_CAPTURE, KSPROPERTY_HDMI_HDCP_STATUS).size());
  EXPECT_HR(S_OK, ZQPHD_GetHDCPStatus(handle_, nullptr));  // the read still happens

  EXPECT_HR(S_OK, ZQPHD_SetHDCPContent(handle_, 3));
  EXPECT_EQ(3, device_.HdcpContent());
  int content = 0;
  EXPECT_HR(S_OK, ZQPHD_GetHDCPContent(handle_, &content));
  EXPECT_EQ(3, content);
  EXPECT_TRUE(ZalPositions(device_).empty());  // not the private interface
}

TEST_F(ZalTest, FirmwareJobsCannotStartWithoutAFlashTypeCode) {
  TempDir dir;
  EXPECT_HR(E_FAIL, ZQP_BackupFirmware(handle_, dir.File("zal.bin").c_str(), nullptr, nullptr));
  EXPECT_HR(E_FAIL, ZQP_UpgradeFirmware(handle_, dir.File("zal.bin").c_str(), nullptr, nullptr));
  EXPECT_TRUE(
      device_.Calls(CallKind::KsMethod, METHODSETID_DEVICE, KSMETHOD_DEVICE_FLASH_READ).empty());
  EXPECT_HR(E_FAIL, ZQP_FinishFirmwareOperations(handle_, 0));  // no job was started
}

}  // namespace
}  // namespace zqp::test
