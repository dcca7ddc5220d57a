/*
 * Validates raw EDID bytes, repairs their block checksums, and decodes the base block into a
 * summary that can be shown as text or JSON. Problems are gathered as sentence fragments rather
 * than thrown, so one pass can report several. Checking and repairing share one block sum, which
 * is 0 for a correct block. Decoding doesn't depend on checking: it needs only the first 128
 * bytes, and both output functions look at hasBase before using any other field.
 */
#include "edid_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zqp.h"

namespace zqpctl {
namespace {

constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Adds up one block modulo 256. The caller must pass a block that lies wholly inside the data,
// since the index isn't checked here; callers get this by looping below size / kEdidBlock.
unsigned BlockSum(const std::vector<std::uint8_t>& edid, std::size_t block) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kEdidBlock; ++i)
    sum += edid[block * kEdidBlock + i];
  return sum & 0xFFu;
}

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// The fragments start with "it" or "block" so that a caller can put its own words before them.
// Tests of length guard the later reads: byte 126 and the block sums are reached only with at
// least 128 bytes and no more than EDID_DATA_MAX.
std::vector<std::string> EdidProblems(const std::vector<std::uint8_t>& edid) {
  std::vector<std::string> problems;
  if (edid.size() < kEdidBlock) {
    problems.push_back("it holds " + Plural(edid.size(), "byte", "bytes") +
                       ", less than the 128 of the base block");
  }
  if (edid.size() < 8 || !std::equal(kHeader, kHeader + 8, edid.begin())) {
    problems.push_back("it does not begin with the EDID header 00 ff ff ff ff ff ff 00");
  }
  if (edid.size() > EDID_DATA_MAX) {
    problems.push_back("it holds " + std::to_string(edid.size()) + " bytes; the device takes " +
                       std::to_string(EDID_DATA_MAX) + " at most");
  } else if (edid.size() >= kEdidBlock) {
    if (edid.size() % kEdidBlock != 0) {
      problems.push_back("it holds " + std::to_string(edid.size()) +
                         " bytes, not a whole number of 128-byte blocks");
    }
    const std::size_t announced = kEdidBlock * (1 + edid[126]);
    // Compared only for whole blocks, so a bad length isn't reported twice: 200 bytes give the
    // message above, and then only block 0 is summed.
    if (announced != edid.size() && edid.size() % kEdidBlock == 0) {
      problems.push_back(
          "the base block announces " + Plural(edid[126], "extension", "extensions") + " (" +
          std::to_string(announced) + " bytes), the data holds " + std::to_string(edid.size()));
    }
    for (std::size_t block = 0; block < edid.size() / kEdidBlock; ++block) {
      const unsigned sum = BlockSum(edid, block);
      if (sum != 0) {
        char text[200];
        // The suggested byte takes the excess off the present one: with a sum of 0x05 and a last
        // byte of 0x10, 16 + 256 - 5 = 267, which masks to 0x0B.
        std::snprintf(text, sizeof(text),
                      "block %zu's checksum is wrong (its bytes add up to 0x%02x, not 0 "
                      "modulo 256; byte %zu would be 0x%02x)",
                      block, sum, block * kEdidBlock + 127,
                      (edid[block * kEdidBlock + 127] + 256 - sum) & 0xFFu);
        problems.push_back(text);
      }
    }
  }
  return problems;
}

// Changes only the last byte of a block whose sum is off. Bytes after the last whole block stay as
// they are, and the header and the announced size aren't looked at, so EdidProblems may still find
// faults afterwards.
std::vector<int> FixEdidChecksums(std::vector<std::uint8_t>& edid) {
  std::vector<int> fixed;
  for (std::size_t block = 0; block < edid.size() / kEdidBlock; ++block) {
    const unsigned sum = BlockSum(edid, block);
    if (sum == 0) continue;
    std::uint8_t& last = edid[block * kEdidBlock + 127];
    last = static_cast<std::uint8_t>((last + 256 - sum) & 0xFFu);
    fixed.push_back(static_cast<int>(block));
  }
  return fixed;
}

EdidSummary SummarizeEdid(const std::vector<std::uint8_t>& e) {
  EdidSummary s;
  if (e.size() < kEdidBlock) return s;
  s.hasBase = true;
  // Three 5-bit letters, 1 for A, packed with the high byte first: 0x6A 0x30 gives 26, 17, 16,
  // which is "ZQP". Values outside 1 to 26 become '?'. The product and serial below are low byte
  // first instead.
  const unsigned id = static_cast<unsigned>(e[8]) << 8 | e[9];
  for (int shift : {10, 5, 0}) {
    const unsigned letter = (id >> shift) & 0x1Fu;
    s.maker += letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?';
  }
  s.product = static_cast<unsigned>(e[10]) | static_cast<unsigned>(e[11]) << 8;
  s.serial = static_cast<std::uint32_t>(e[12]) | static_cast<std::uint32_t>(e[13]) << 8 |
             static_cast<std::uint32_t>(e[14]) << 16 | static_cast<std::uint32_t>(e[15]) << 24;
  s.week = e[16];
  s.year = 1990 + e[17];
  s.extensions = e[126];
  // Four 18-byte descriptors from byte 54: detailed timings (a pixel clock
  // other than 0) or display descriptors (0xFC: the monitor name).
  for (std::size_t d = 54; d < 126; d += 18) {
    const unsigned clock = e[d] | static_cast<unsigned>(e[d + 1]) << 8;
    if (clock != 0) {
      // Only the first timing counts, but the loop goes on because a name descriptor may follow
      // it.
      if (s.hasTiming) continue;
      s.hasTiming = true;
      // Sizes are 12 bits wide: the low 8 have their own byte, and the active and blank parts
      // share one for their upper 4 bits. 1920 is 0x780, so 0x80 here and 7 in the upper half of
      // the shared byte.
      const int hActive = e[d + 2] | (e[d + 4] >> 4) << 8;
      const int hBlank = e[d + 3] | (e[d + 4] & 0x0F) << 8;
      const int vActive = e[d + 5] | (e[d + 7] >> 4) << 8;
      const int vBlank = e[d + 6] | (e[d + 7] & 0x0F) << 8;
      s.interlaced = (e[d + 17] & 0x80) != 0;
      s.width = hActive;
      // An interlaced timing describes one field: a frame has twice its lines.
      s.height = s.interlaced ? vActive * 2 : vActive;
      // The clock counts units of 10 kHz: 14850 is 148.5 MHz, and with a total of 2200 x 1125
      // pixels that gives 148500000 / 2475000 = 60 Hz.
      s.pixelClockMhz = clock / 100.0;
      const double total = static_cast<double>(hActive + hBlank) * (vActive + vBlank);
      // With a total of 0 the rate stays 0 instead of dividing by zero.
      if (total > 0) s.refreshHz = clock * 10000.0 / total;
    } else if (e[d + 3] == 0xFC && s.name.empty()) {
      // The text takes at most 13 bytes and ends early at a line feed; the spaces that may pad it
      // are cut below.
      for (std::size_t i = d + 5; i < d + 18 && e[i] != 0x0A; ++i)
        s.name += e[i] >= 0x20 && e[i] < 0x7F ? static_cast<char>(e[i]) : '?';
      while (!s.name.empty() && s.name.back() == ' ')
        s.name.pop_back();
    }
  }
  return s;
}

std::string EdidSummaryLine(const EdidSummary& s) {
  if (!s.hasBase) return "too short for a summary";
  char text[200];
  // The name is appended outside this fixed buffer, so its length doesn't matter here.
  std::snprintf(text, sizeof(text), "%s 0x%04x serial %lu", s.maker.c_str(), s.product,
                static_cast<unsigned long>(s.serial));
  std::string line = text;
  if (!s.name.empty()) line += " \"" + s.name + "\"";
  if (s.hasTiming) {
    std::snprintf(text, sizeof(text), ", preferred %dx%d%c %.2f Hz%s (%.2f MHz)", s.width, s.height,
                  s.interlaced ? 'i' : 'p', s.refreshHz, s.interlaced ? " fields" : "",
                  s.pixelClockMhz);
    line += text;
  } else {
    line += ", no preferred timing";
  }
  line += ", " + std::to_string(s.extensions) + (s.extensions == 1 ? " extension" : " extensions");
  return line;
}

Json EdidSummaryJson(const EdidSummary& s) {
  // Null when there is no base block. Inside the object, a missing name or timing is also null, so
  // the keys stay present.
  if (!s.hasBase) return Json();
  Json j;
  j["maker"] = s.maker;
  j["product"] = s.product;
  j["serial"] = s.serial;
  j["name"] = s.name.empty() ? Json() : Json(s.name);
  j["week"] = s.week;
  j["year"] = s.year;
  j["extensions"] = s.extensions;
  if (s.hasTiming) {
    // The rate's key depends on the scan, so a reader must look for field_rate or frame_rate; the
    // value is rounded to two decimals.
    j["preferred"] = {
        {"width", s.width},
        {"height", s.height},
        {"scan", s.interlaced ? "interlaced" : "progressive"},
        {s.interlaced ? "field_rate" : "frame_rate", std::round(s.refreshHz * 100) / 100},
        {"pixel_clock_mhz", s.pixelClockMhz}};
  } else {
    j["preferred"] = Json();
  }
  return j;
}

}  // namespace zqpctl
