// Device information on a handle whose filter gives no IKsControl.
#include <gtest/gtest.h>

#include "device/device_fixture.h"

namespace zqp::test {
namespace {

class NoControl : public ::testing::TestWithParam<Family> {};

TEST_P(NoControl, MethodsAreRefusedWithoutCallingTheDriver) {
  std::unique_ptr<sim::KsDevice> device = GetParam().make();
  // The interface is withdrawn before Open, so the handle is made without it; the reference count
  // of 0 below confirms that none was obtained.
  device->SetAvailability(sim::Iface::Control, sim::kAbsent);
  Handle h = Open(*device);
  ASSERT_NE(nullptr, h.get());
  ASSERT_EQ(GetParam().type, ZQP_GetDeviceType(h));
  ASSERT_EQ(0, device->RefCount(sim::Iface::Control));
  // Drops what opening the handle recorded, so the empty list expected further down speaks for the
  // queries alone.
  device->ClearJournal();

  DEVICE_HARDWARE_INFO info;
  // Fills the whole structure, padding included, because it is compared byte by byte at the end.
  std::memset(&info, kPattern, sizeof(info));
  unsigned char value8 = kPattern, versionByte = kPattern;
  unsigned int value32 = 0xA5A5A5A5u, value32b = 0xA5A5A5A5u;
  char serial[SERIAL_NUMBER_SIZE];
  std::memset(serial, kPattern, sizeof(serial));
  unsigned long long feature = 0xA5A5A5A5A5A5A5A5ull;

  EXPECT_HR(E_POINTER, ZQP_GetHardwareInfo(h, &info));
  EXPECT_HR(E_POINTER, ZQP_GetFirmwareVerInfo(h, &value8, &value32, &versionByte));
  EXPECT_HR(E_POINTER, ZQP_GetFirmwareVerInfoEx(h, &value8, &value32, &value32b, &versionByte));
  // Null outputs get the same E_POINTER as valid ones, so the answer does not depend on the
  // caller's pointers.
  EXPECT_HR(E_POINTER, ZQP_GetFirmwareVerInfo(h, nullptr, nullptr, nullptr));
  EXPECT_HR(E_POINTER, ZQP_GetSerialNo(h, serial));
  EXPECT_HR(E_FAIL, ZQP_GetFeatureData(h, 1, &feature));  // every failure of the table is E_FAIL
  std::uint8_t byte = kPattern;
  // Calls the handler directly, past the exported functions; the handle's untyped pointer is cast
  // back to the handler class.
  EXPECT_HR(E_POINTER, static_cast<CZQPropertyHandler*>(h.get())->GetVersionByte(&byte));

  EXPECT_TRUE(device->Calls(sim::CallKind::KsMethod).empty());
  // A second structure with the same fill; equality means that no byte of info was written.
  DEVICE_HARDWARE_INFO fresh;
  std::memset(&fresh, kPattern, sizeof(fresh));
  EXPECT_EQ(0, std::memcmp(&fresh, &info, sizeof(info)));
  EXPECT_EQ(kPattern, value8);
  EXPECT_EQ(kPattern, versionByte);
  EXPECT_EQ(kPattern, byte);
  EXPECT_EQ(0xA5A5A5A5u, value32);
  EXPECT_EQ(0xA5A5A5A5u, value32b);
  EXPECT_EQ(static_cast<char>(kPattern), serial[0]);
  EXPECT_EQ(0xA5A5A5A5A5A5A5A5ull, feature);
}

INSTANTIATE_TEST_SUITE_P(Families, NoControl, ::testing::Values(kHdFamily, kCvbsFamily),
                         FamilyName);

}  // namespace
}  // namespace zqp::test
