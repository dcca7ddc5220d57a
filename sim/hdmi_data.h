// HDMI data as a simulated source and card present it: the EDID of the card
// and the InfoFrame packets of the source, with correct checksums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqp::sim::hdmi {

// --- EDID

inline constexpr std::size_t kEdidBlockSize = 128;

struct EdidIdentity {
  std::string manufacturer = "ZQP";  // three letters A to Z
  std::uint16_t productCode = 0x0200;
  std::uint32_t serialNumber = 123;
  std::uint8_t week = 45;
  std::uint16_t year = 2024;
  std::string monitorName = "ZQ-HD200";  // at most 13 characters
  std::string serialText = "HD200000123";
};

// A 256-byte EDID: a version 1.3 base block (1080p60 as preferred timing,
// range limits, name and serial descriptors) and a CEA-861 extension (video,
// audio, speaker and HDMI vendor data blocks, 720p60 and 1080i60 timings).
// Both blocks carry correct checksums.
std::vector<std::uint8_t> BuildEdid(const EdidIdentity& identity = EdidIdentity());

// The byte that makes a 128-byte block add up to 0 modulo 256 (its last byte).
std::uint8_t EdidBlockChecksum(const std::uint8_t* block);
// True when `edid` is a whole number of blocks, starts with the EDID header
// and every block adds up to 0 modulo 256.
bool EdidIsWellFormed(const std::vector<std::uint8_t>& edid);

// --- InfoFrames

enum InfoFrameType : std::uint8_t {
  kVendorSpecific = 0x81,
  kAvi = 0x82,
  kSourceProduct = 0x83,
  kAudio = 0x84,
  kMpegSource = 0x85,
};

// One InfoFrame packet: three header bytes (type, version, length) and the
// payload of `length` bytes (at most 31).
struct InfoFrame {
  std::uint8_t type = 0;
  std::uint8_t version = 0;
  std::vector<std::uint8_t> payload;
};

// The checksum byte: header, checksum and payload add up to 0 modulo 256.
std::uint8_t InfoFrameChecksum(const InfoFrame& frame);

// The 72-byte record the card delivers: valid (4 bytes) at 0, type 4,
// version 5, length 6, checksum 7, payload from 8 (64 bytes).
inline constexpr std::size_t kInfoFrameRecordSize = 72;
std::vector<std::uint8_t> InfoFrameRecord(const InfoFrame& frame);
// True when the record's header, checksum and payload add up to 0 modulo 256.
bool InfoFrameRecordChecksumOk(const std::vector<std::uint8_t>& record);

// Packets a source sends. `vic` is the CEA-861 video identification code.
InfoFrame AviInfoFrame(std::uint8_t vic);
InfoFrame AudioInfoFrame(std::uint8_t channels = 2);
InfoFrame SourceProductInfoFrame(const std::string& vendor = "ZQPSIM",
                                 const std::string& product = "Signal source",
                                 std::uint8_t sourceInfo = 0x09);
InfoFrame MpegSourceInfoFrame();
InfoFrame VendorSpecificInfoFrame();

}  // namespace zqp::sim::hdmi
