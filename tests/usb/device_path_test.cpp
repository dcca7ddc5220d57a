// Device interface paths: parsing, instance normalisation and the matching of
// a parent identifier against a capture device's instance.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "families/usb/device_path.h"

namespace zqp::test {
namespace {

// Written in lower case because UsbPath's paths are compared with lower-case results; the
// upper-case row below spells its own path out instead.
constexpr const char* kGuid = "{65e8773d-8f56-11d0-a3b9-00a0c9223196}";

std::string UsbPath(const std::string& hardware, const std::string& instance) {
  return "\\\\?\\" + hardware + "#" + instance + "#" + kGuid + "\\global";
}

// Compares raw memory, padding and the unused ends of the text fields included, so it holds only
// when the whole structure was cleared and not just its first characters.
bool AllZero(const DEVICE_PATH_INFO& info) {
  DEVICE_PATH_INFO zero;
  std::memset(&zero, 0, sizeof(zero));
  return std::memcmp(&info, &zero, sizeof(info)) == 0;
}

TEST(DevicePath, Parsing) {
  struct Case {
    const char* name;
    std::string path;
    std::int32_t bus;
    std::uint16_t vendor;
    std::uint16_t product;
    std::uint8_t interfaceNumber;
    // The expected instance has a backslash where the path has "#" and is already normalised. With
    // no value after "mi_", the first digit of the next segment is turned to 0 as well: "1&2"
    // becomes "0&0".
    const char* instance;
  };
  // Worked values: "12g4" stops at the "g" and gives 0x12; "123456" does not fit 16 bits and keeps
  // 0x3456; the interface "1ff" keeps 0xff in its 8 bits.
  const Case cases[] = {
      {"a USB capture interface", UsbPath("usb#vid_1234&pid_0005&mi_00", "7&3f1c2d&0&0000"),
       DEVICE_BUS_USB, 0x1234, 5, 0, "usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000"},
      {"upper case is read as lower case",
       "\\\\?\\USB#VID_1234&PID_0005&MI_00#7&3F1C2D&0&0000#{65E8773D-8F56-11D0-A3B9-00A0C9223196}"
       "\\GLOBAL",
       DEVICE_BUS_USB, 0x1234, 5, 0, "usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000"},
      {"keys after a letter or without '_' do not count",
       UsbPath("usb#vidx_9&xvid_12&vid_34&apid_7&pid_5", "1&2b&0"), DEVICE_BUS_USB, 0x34, 5, 0,
       "usb\\vidx_9&xvid_12&vid_34&apid_7&pid_5\\1&2b&0"},
      {"a value ends at a character that is not hexadecimal",
       UsbPath("usb#vid_12g4&pid_00ab&mi_01", "7&3f1c2d&0&0001"), DEVICE_BUS_USB, 0x12, 0xab, 1,
       "usb\\vid_12g4&pid_00ab&mi_00\\7&3f1c2d&0&0000"},
      {"an empty value is 0", UsbPath("usb#vid_&pid_g5&mi_", "1&2"), DEVICE_BUS_USB, 0, 0, 0,
       "usb\\vid_&pid_g5&mi_\\0&0"},
      {"values keep their low bits", UsbPath("usb#vid_123456&pid_7&mi_1ff", "1&0"), DEVICE_BUS_USB,
       0x3456, 7, 0xff, "usb\\vid_123456&pid_7&mi_1ff\\1&0"},
      {"the interface number and last segment are normalised",
       UsbPath("usb#vid_1234&pid_0005&mi_02", "7&3f1c2d&0&0004"), DEVICE_BUS_USB, 0x1234, 5, 2,
       "usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000"},
      {"a PCI device takes ven and dev and has no interface",
       UsbPath("pci#ven_1cd7&dev_0010&subsys_00101cd7&rev_01", "4&2b2c6d0&0&00e0"), DEVICE_BUS_PCI,
       0x1cd7, 0x0010, 0, "pci\\ven_1cd7&dev_0010&subsys_00101cd7&rev_01\\4&2b2c6d0&0&00e0"},
      {"no bus marker", UsbPath("hid#vid_1234&pid_0005", "1&2&0"), DEVICE_BUS_NONE, 0, 0, 0, ""},
      {"no class GUID after the marker", "\\\\?\\usb#vid_1234&pid_0005&mi_00#7&3f1c2d&0&0000",
       DEVICE_BUS_USB, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    DEVICE_PATH_INFO info;
    std::memset(&info, 0x5A, sizeof(info));  // zeroed first, whatever it held
    ParseDevicePath(&info, c.path.c_str());
    EXPECT_EQ(c.bus, info.bus) << c.name;
    EXPECT_EQ(c.vendor, info.vendor) << c.name;
    EXPECT_EQ(c.product, info.product) << c.name;
    EXPECT_EQ(c.interfaceNumber, info.interfaceNumber) << c.name;
    EXPECT_STREQ(c.instance, info.instance) << c.name;
    std::string lower = c.path;
    // The cast to unsigned char is needed because tolower is undefined for negative values. The
    // stored path is the whole input in lower case, also in the rows where no bus or no GUID is
    // found.
    for (char& ch : lower)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_STREQ(lower.c_str(), info.path) << c.name;
  }
}

TEST(DevicePath, PathsThatDoNotFitAreRefusedWhole) {
  const std::string base = UsbPath("usb#vid_1234&pid_0005&mi_00", "7&3f1c2d&0&0000");
  // Fills the path up to the longest that fits with its terminating zero, 259 characters. The
  // filling goes behind "\global", so the instance must come out the same as without it.
  const std::string longest = base + std::string(kDevicePathSize - 1 - base.size(), 'x');
  ASSERT_EQ(259u, longest.size());
  DEVICE_PATH_INFO info;
  ParseDevicePath(&info, longest.c_str());
  EXPECT_EQ(DEVICE_BUS_USB, info.bus);
  EXPECT_STREQ("usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000", info.instance);
  EXPECT_EQ(longest, info.path);

  // The first length is over the limit by a single character. At that point info still holds the
  // result of the path that fitted, so finding it all zero shows that a refusal clears old
  // content.
  for (std::size_t extra : {std::size_t{1}, std::size_t{5000}}) {
    const std::string tooLong = longest + std::string(extra, 'x');
    ParseDevicePath(&info, tooLong.c_str());
    EXPECT_TRUE(AllZero(info)) << tooLong.size() << " characters";
  }
  ParseDevicePath(&info, nullptr);
  EXPECT_TRUE(AllZero(info));
}

TEST(DevicePath, Normalisation) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"usb\\vid_1234&pid_0005&mi_04\\7&2b&0&0001", "usb\\vid_1234&pid_0005&mi_00\\7&2b&0&0000"},
      {"usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000",
       "usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000"},
      // A trailing "b" stays; the digits and "a" characters before it go.
      {"usb\\vid_1234&pid_0005&mi_02\\7&3f1c2d&0&00a1b",
       "usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000b"},
      // Only digits and "a" take part: "b" to "f" end both runs.
      {"usb\\vid_1234&pid_0005&mi_0b\\7&3f&0&00ff", "usb\\vid_1234&pid_0005&mi_0b\\7&3f&0&00ff"},
      // The interface number keeps its first character.
      {"usb\\vid_1234&mi_1a2\\7&1&0&0", "usb\\vid_1234&mi_100\\7&1&0&0"},
      // Without an "mi" key nothing changes, the last segment neither.
      {"pci\\ven_1cd7&dev_0010\\4&2b2c6d0&0&00e1", "pci\\ven_1cd7&dev_0010\\4&2b2c6d0&0&00e1"},
      {"usb\\vid_1&xmi_02\\7&1&0&0002", "usb\\vid_1&xmi_02\\7&1&0&0002"},
      // An "mi" key at the very end is read no further than the text.
      {"usb\\vid_1&mi_", "usb\\vid_0&mi_"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // NormalizeInstance works in place and so needs a writable copy. It overwrites characters with
    // "0" and does not change the length: "mi_04" becomes "mi_00" and "0001" becomes "0000".
    char text[kDevicePathSize];
    std::strcpy(text, c.before);
    NormalizeInstance(text);
    EXPECT_STREQ(c.after, text) << c.before;
  }
}

TEST(DevicePath, ParentMatching) {
  // Already in normalised lower-case form, as ParseDevicePath stores it; the parents in the rows
  // are given raw.
  const char* instance = "usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000";
  struct Case {
    const char* parent;
    bool matches;
  };
  // "MI_02" with "0002" matches since both numbers are set to zero before the comparison, while
  // "3F1C2E" differs in a part that is left alone. The prefix and the longer row show that the
  // whole text has to agree.
  const Case cases[] = {
      {"usb\\vid_1234&pid_0005&mi_00\\7&3f1c2d&0&0000", true},
      {"USB\\VID_1234&PID_0005&MI_00\\7&3F1C2D&0&0000", true},    // case only
      {"USB\\VID_1234&PID_0005&MI_02\\7&3F1C2D&0&0002", true},    // after normalisation
      {"USB\\VID_1234&PID_0005&MI_00\\7&3F1C2D&0&000", false},    // a prefix
      {"USB\\VID_1234&PID_0005&MI_00\\7&3F1C2D&0&00000", false},  // longer
      {"USB\\VID_1234&PID_0006&MI_00\\7&3F1C2D&0&0000", false},   // another product
      {"USB\\VID_1234&PID_0005&MI_00\\7&3F1C2E&0&0000", false},   // another device
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.matches, InstanceMatches(c.parent, instance)) << c.parent;
  // Without an "mi" key only the case is evened out, and the last segment "00E0" is compared as it
  // stands.
  EXPECT_TRUE(InstanceMatches("PCI\\VEN_1CD7&DEV_0010\\4&2B2C6D0&0&00E0",
                              "pci\\ven_1cd7&dev_0010\\4&2b2c6d0&0&00e0"));
  EXPECT_FALSE(InstanceMatches("", ""));  // an empty instance names no device
}

}  // namespace
}  // namespace zqp::test
