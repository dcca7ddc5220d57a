/*
 * Builds EDID blocks and InfoFrame packets byte by byte and checks their checksums. BuildEdid
 * zeroes two 128-byte blocks and has BaseBlock and CeaBlock fill one each; both place their
 * 18-byte timings through PutTiming and end with SealBlock, because the last byte depends on the
 * others. The InfoFrame builders start from the zeroed payload that Frame makes and set only the
 * bytes that differ. InfoFrameRecord lays such a frame out as a card record, with the checksum
 * from InfoFrameChecksum.
 */
#include "sim/hdmi_data.h"

#include <algorithm>

#include "sim/le_bytes.h"

namespace zqp::sim::hdmi {
namespace {

// A detailed timing descriptor (18 bytes).
struct Timing {
  // In units of 10 kHz: 14850 is 148.5 MHz, that is 2200 by 1125 pixels, blanking included, 60
  // times a second.
  std::uint16_t pixelClock10kHz;
  std::uint16_t hActive, hBlank, vActive, vBlank;
  std::uint16_t hFront, hSync, vFront, vSync;
  std::uint16_t hSizeMm, vSizeMm;
  std::uint8_t flags;  // 0x1E: digital separate sync, both positive; bit 7: interlaced
};

constexpr Timing k1080p60{14850, 1920, 280, 1080, 45, 88, 44, 4, 5, 800, 450, 0x1E};
constexpr Timing k720p60{7425, 1280, 370, 720, 30, 110, 40, 5, 5, 800, 450, 0x1E};
// Vertical values count one field, not the whole frame: 540 active lines here, 1080 over two
// fields.
constexpr Timing k1080i60{7425, 1920, 280, 540, 22, 88, 44, 2, 5, 800, 450, 0x9E};

void PutTiming(std::uint8_t* d, const Timing& t) {
  StoreU16(d, t.pixelClock10kHz);
  d[2] = static_cast<std::uint8_t>(t.hActive);
  d[3] = static_cast<std::uint8_t>(t.hBlank);
  // The upper four bits of two 12-bit values share a byte. For 1920 (0x780) active and 280 (0x118)
  // blank, d[2] is 0x80, d[3] is 0x18 and this byte is 0x71.
  d[4] = static_cast<std::uint8_t>(((t.hActive >> 8) << 4) | ((t.hBlank >> 8) & 0xF));
  d[5] = static_cast<std::uint8_t>(t.vActive);
  d[6] = static_cast<std::uint8_t>(t.vBlank);
  d[7] = static_cast<std::uint8_t>(((t.vActive >> 8) << 4) | ((t.vBlank >> 8) & 0xF));
  d[8] = static_cast<std::uint8_t>(t.hFront);
  d[9] = static_cast<std::uint8_t>(t.hSync);
  d[10] = static_cast<std::uint8_t>(((t.vFront & 0xF) << 4) | (t.vSync & 0xF));
  // Gathers the top two bits of four values. Horizontal values must stay below 1024 and vertical
  // ones below 64, or their bits spill into a neighbour's or are lost.
  d[11] = static_cast<std::uint8_t>(((t.hFront >> 8) << 6) | ((t.hSync >> 8) << 4) |
                                    ((t.vFront >> 4) << 2) | (t.vSync >> 4));
  d[12] = static_cast<std::uint8_t>(t.hSizeMm);
  d[13] = static_cast<std::uint8_t>(t.vSizeMm);
  d[14] = static_cast<std::uint8_t>(((t.hSizeMm >> 8) << 4) | ((t.vSizeMm >> 8) & 0xF));
  d[15] = 0;  // borders
  d[16] = 0;
  d[17] = t.flags;
}

// A display descriptor holding a text: tag 0xFC (name) or 0xFF (serial).
void PutTextDescriptor(std::uint8_t* d, std::uint8_t tag, const std::string& text) {
  d[0] = d[1] = d[2] = 0;
  d[3] = tag;
  d[4] = 0;
  // Longer text is cut at 13 characters, and a text of exactly 13 gets no line feed. The 8
  // characters of "ZQ-HD200" are followed by one line feed and four spaces.
  const std::size_t n = std::min<std::size_t>(text.size(), 13);
  for (std::size_t i = 0; i < 13; ++i) {
    if (i < n) {
      d[5 + i] = static_cast<std::uint8_t>(text[i]);
    } else {
      d[5 + i] = i == n ? 0x0A : 0x20;  // line feed, then spaces
    }
  }
}

void PutRangeLimits(std::uint8_t* d) {
  static constexpr std::uint8_t kRange[18] = {0,  0,    0,    0xFD, 0,    24,   75,   15,   83,
                                              17, 0x00, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
  std::copy(std::begin(kRange), std::end(kRange), d);
}

void SealBlock(std::uint8_t* block) {
  // Must come after the last write to the block: a byte changed later would leave the sum wrong.
  block[kEdidBlockSize - 1] = EdidBlockChecksum(block);
}

// Maps A to 1 and Z to 26. Anything else, lower case included, becomes 0.
std::uint8_t Letter(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c - 'A' + 1) : 0;
}

void BaseBlock(std::uint8_t* b, const EdidIdentity& id) {
  static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(kHeader), std::end(kHeader), b);
  // The padding keeps m[0] to m[2] readable when the manufacturer has fewer than three characters;
  // the added spaces pack as 0.
  const std::string m = id.manufacturer + "   ";
  // Five bits a letter: "ZQP" is 26, 17 and 16, which pack to 0x6A30, so b[8] is 0x6A and b[9] is
  // 0x30.
  const unsigned packed = (Letter(m[0]) << 10) | (Letter(m[1]) << 5) | Letter(m[2]);
  b[8] = static_cast<std::uint8_t>(packed >> 8);  // big-endian
  b[9] = static_cast<std::uint8_t>(packed);
  StoreU16(b + 10, id.productCode);
  StoreU32(b + 12, id.serialNumber);
  b[16] = id.week;
  // One byte counts the years from 1990, so 2024 is stored as 34. Only 1990 to 2245 fit.
  b[17] = static_cast<std::uint8_t>(id.year - 1990);
  b[18] = 1;  // version 1.3
  b[19] = 3;
  b[20] = 0x80;  // digital input
  b[21] = 80;    // 80 cm by 45 cm
  b[22] = 45;
  // Stored as gamma times 100, less 100: 220 - 100 = 120.
  b[23] = 120;   // gamma 2.2
  b[24] = 0x0A;  // RGB 4:4:4, preferred timing is native
  // sRGB chromaticity.
  static constexpr std::uint8_t kChroma[10] = {0xEE, 0x91, 0xA3, 0x54, 0x4C,
                                               0x99, 0x26, 0x0F, 0x50, 0x54};
  std::copy(std::begin(kChroma), std::end(kChroma), b + 25);
  b[35] = 0x21;  // 640x480@60, 800x600@60
  b[36] = 0x08;  // 1024x768@60
  b[37] = 0x00;
  // Standard timings: 1280x720@60, 1920x1080@60 (16:9), 1280x1024@60 (5:4).
  static constexpr std::uint8_t kStandard[16] = {0x81, 0xC0, 0xD1, 0xC0, 0x81, 0x80, 0x01, 0x01,
                                                 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
  std::copy(std::begin(kStandard), std::end(kStandard), b + 38);
  // Four 18-byte descriptors fill bytes 54 to 125. The first of them is the preferred timing, so
  // their order matters.
  PutTiming(b + 54, k1080p60);
  PutRangeLimits(b + 72);
  PutTextDescriptor(b + 90, 0xFC, id.monitorName);
  PutTextDescriptor(b + 108, 0xFF, id.serialText);
  // Must agree with the number of blocks BuildEdid allocates; EdidIsWellFormed compares the two.
  b[126] = 1;  // one extension block
  SealBlock(b);
}

void CeaBlock(std::uint8_t* b) {
  static constexpr std::uint8_t kDataBlocks[] = {
      // Video: 1080p60 (native), 720p60, 1080p50, 720p50, 1080i60, 1080i50, 480p60, 640x480.
      0x48, 0x90, 0x04, 0x1F, 0x13, 0x05, 0x14, 0x03, 0x01,
      // Audio: LPCM, 2 channels, 32/44.1/48 kHz, 16/20/24 bits.
      0x23, 0x09, 0x07, 0x07,
      // Speakers: front left and right.
      0x83, 0x01, 0x00, 0x00,
      // HDMI vendor block: the HDMI registration identifier, physical address 1.0.0.0.
      0x65, 0x03, 0x0C, 0x00, 0x10, 0x00};
  b[0] = 0x02;  // CEA-861 extension
  b[1] = 0x03;  // revision 3
  // The timings start right after the data blocks: 4 + 23 = 27 here. Both timings must end before
  // the checksum in byte 127, which leaves room for at most 87 bytes of data blocks.
  const std::size_t dtdOffset = 4 + sizeof(kDataBlocks);
  b[2] = static_cast<std::uint8_t>(dtdOffset);
  b[3] = 0xF1;  // underscan, basic audio, YCbCr 4:4:4 and 4:2:2; one native timing
  std::copy(std::begin(kDataBlocks), std::end(kDataBlocks), b + 4);
  PutTiming(b + dtdOffset, k720p60);
  PutTiming(b + dtdOffset + 18, k1080i60);
  SealBlock(b);
}

InfoFrame Frame(std::uint8_t type, std::uint8_t version, std::size_t length) {
  InfoFrame f;
  f.type = type;
  f.version = version;
  f.payload.assign(length, 0);
  return f;
}

// Cuts text at `width` and leaves the rest of a shorter field at zero. The payload must already
// hold offset + width bytes.
void PutText(std::vector<std::uint8_t>& payload, std::size_t offset, std::size_t width,
             const std::string& text) {
  for (std::size_t i = 0; i < width && i < text.size(); ++i)
    payload[offset + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

std::vector<std::uint8_t> BuildEdid(const EdidIdentity& identity) {
  std::vector<std::uint8_t> edid(2 * kEdidBlockSize, 0);
  BaseBlock(edid.data(), identity);
  CeaBlock(edid.data() + kEdidBlockSize);
  return edid;
}

std::uint8_t EdidBlockChecksum(const std::uint8_t* block) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < kEdidBlockSize; ++i)
    sum += block[i];
  // A byte sum of 1000 leaves 232, so the checksum is 24 and the total 1024. The outer modulo
  // turns 256 into 0 when the sum is already a multiple.
  return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

bool EdidIsWellFormed(const std::vector<std::uint8_t>& edid) {
  static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  // Comes first because the header comparison and the read of byte 126 need at least one full
  // block.
  if (edid.empty() || edid.size() % kEdidBlockSize != 0) return false;
  if (!std::equal(std::begin(kHeader), std::end(kHeader), edid.begin())) return false;
  // Byte 126 counts the extension blocks after the base block, so 256 bytes need a 1 there.
  if (edid[126] + 1u != edid.size() / kEdidBlockSize) return false;
  for (std::size_t block = 0; block < edid.size(); block += kEdidBlockSize) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kEdidBlockSize; ++i)
      sum += edid[block + i];
    if (sum % 256 != 0) return false;
  }
  return true;
}

std::uint8_t InfoFrameChecksum(const InfoFrame& frame) {
  // The limit of 31 must match the one in InfoFrameRecord, or the checksum would cover other bytes
  // than the record holds. An AVI frame with vic 16 sums to 217 and gets 39.
  const std::size_t length = std::min<std::size_t>(frame.payload.size(), 31);
  unsigned sum = frame.type + frame.version + static_cast<unsigned>(length);
  for (std::size_t i = 0; i < length; ++i)
    sum += frame.payload[i];
  return static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

std::vector<std::uint8_t> InfoFrameRecord(const InfoFrame& frame) {
  std::vector<std::uint8_t> record(kInfoFrameRecordSize, 0);
  const std::size_t length = std::min<std::size_t>(frame.payload.size(), 31);
  record[4] = frame.type;
  record[5] = frame.version;
  record[6] = static_cast<std::uint8_t>(length);
  record[7] = InfoFrameChecksum(frame);
  std::copy(frame.payload.begin(), frame.payload.begin() + static_cast<std::ptrdiff_t>(length),
            record.begin() + 8);
  // Runs last because the check reads the header, checksum and payload just written. It does not
  // read byte 0, so setting the valid field leaves the sum unchanged.
  record[0] = InfoFrameRecordChecksumOk(record) ? 1 : 0;
  return record;
}

bool InfoFrameRecordChecksumOk(const std::vector<std::uint8_t>& record) {
  if (record.size() < kInfoFrameRecordSize) return false;
  // The mask keeps the payload read within 31 bytes whatever the length byte says, while the sum
  // below takes that byte unmasked.
  const std::size_t length = record[6] & 0x1F;
  unsigned sum = record[4] + record[5] + record[6] + record[7];
  for (std::size_t i = 0; i < length; ++i)
    sum += record[8 + i];
  return sum % 256 == 0;
}

InfoFrame AviInfoFrame(std::uint8_t vic) {
  InfoFrame f = Frame(kAvi, 2, 13);
  f.payload[0] = 0x10;  // RGB, active format present
  f.payload[1] = 0x28;  // 16:9 picture, active format as the picture
  f.payload[3] = vic;
  return f;
}

// One to eight channels fit the three bits as 0 to 7, so 2 is stored as 1. Zero channels give 0;
// without the test they would turn into 7.
InfoFrame AudioInfoFrame(std::uint8_t channels) {
  InfoFrame f = Frame(kAudio, 1, 10);
  // Coding type and rate as the stream header says; the channel count less one.
  f.payload[0] = static_cast<std::uint8_t>((channels > 0 ? channels - 1 : 0) & 0x7);
  return f;
}

InfoFrame SourceProductInfoFrame(const std::string& vendor, const std::string& product,
                                 std::uint8_t sourceInfo) {
  // The 25 bytes are 8 for the vendor, 16 for the product and 1 for the source information.
  InfoFrame f = Frame(kSourceProduct, 1, 25);
  PutText(f.payload, 0, 8, vendor);
  PutText(f.payload, 8, 16, product);
  f.payload[24] = sourceInfo;  // 0x09: general PC
  return f;
}

InfoFrame MpegSourceInfoFrame() {
  return Frame(kMpegSource, 1, 10);  // bit rate and frame type unknown
}

InfoFrame VendorSpecificInfoFrame() {
  InfoFrame f = Frame(kVendorSpecific, 1, 5);
  f.payload[0] = 0x03;  // the HDMI registration identifier, little-endian
  f.payload[1] = 0x0C;
  f.payload[2] = 0x00;
  return f;
}

}  // namespace zqp::sim::hdmi
