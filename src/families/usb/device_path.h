// Device interface paths of capture devices: parsing into their parts and the
// normalisation that lets the instance identifiers of two interfaces of one
// USB device compare equal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqp {

// Room for a path or an instance identifier, with its NUL.
inline constexpr std::size_t kDevicePathSize = 260;

enum DeviceBus : std::int32_t {
  DEVICE_BUS_NONE = 0,
  DEVICE_BUS_PCI = 1,  // "pci#" found
  DEVICE_BUS_USB = 2,  // "usb#" found
};

// The parsed form of a device interface path. An internal record, never
// exchanged with a driver.
struct DEVICE_PATH_INFO {
  char path[kDevicePathSize];      // the path, lowercased
  char instance[kDevicePathSize];  // the device instance identifier, normalised
  std::int32_t bus;                // DeviceBus
  std::uint16_t vendor;            // "vid" (USB) or "ven" (PCI)
  std::uint16_t product;           // "pid" (USB) or "dev" (PCI)
  std::uint8_t interfaceNumber;    // "mi" (USB)
};

// Fills `info` from `path`. The record is zeroed first. A null path, or a path
// of kDevicePathSize characters or more, which does not fit the record, leaves
// it all zero: no bus, no instance, so no device ever matches it.
void ParseDevicePath(DEVICE_PATH_INFO* info, const char* path);

// Normalises a lowercase instance identifier in place: the digits and "a"
// characters of the interface number after its first character, and of the
// last run of them at the end of the text, become "0". A text without an "mi"
// key is left unchanged.
void NormalizeInstance(char* text);

// The value of `key` in `text` by the key rule: the key counts where it is
// followed by "_" and stands at a search start or after a character that is not
// a lowercase letter; its value is the run of lowercase hexadecimal digits after
// the "_" (0 for an empty run). `found` (may be null) tells whether the key was
// there; `valueStart` (may be null) receives the position after the "_".
std::uint32_t FindKeyValue(const char* text, const char* key, bool* found = nullptr,
                           std::size_t* valueStart = nullptr);

// Whether a device's parent identifier names the capture device whose
// normalised instance identifier is `instance`: equal lengths, and equal
// ignoring case directly or after both are lowercased and normalised. An empty
// instance matches nothing.
bool InstanceMatches(const char* parentId, const char* instance);

}  // namespace zqp
