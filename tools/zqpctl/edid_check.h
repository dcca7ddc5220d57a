// What zqpctl checks of an EDID before it writes one, and what it tells of
// one it reads: the header, each 128-byte block's checksum, the size the
// base block announces (128 bytes for each block: the base one and its
// extensions), and a summary (maker code, product, serial, name, preferred
// timing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"

namespace zqpctl {

inline constexpr std::size_t kEdidBlock = 128;

// What is wrong with `edid` as an EDID, each a sentence; empty when nothing.
std::vector<std::string> EdidProblems(const std::vector<std::uint8_t>& edid);
// Makes the last byte of every whole 128-byte block its checksum; returns the
// blocks it changed (0 is the base block).
std::vector<int> FixEdidChecksums(std::vector<std::uint8_t>& edid);

struct EdidSummary {
  bool hasBase = false;  // at least the base block's 128 bytes
  std::string maker;     // "ZQP": three letters from bytes 8 and 9
  unsigned product = 0;  // bytes 10, 11
  std::uint32_t serial = 0;
  std::string name;  // the monitor name descriptor, when there is one
  int week = 0;
  int year = 0;  // of manufacture
  int extensions = 0;
  // The first detailed timing: the preferred one.
  bool hasTiming = false;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  double pixelClockMhz = 0;
  double refreshHz = 0;  // frames (progressive) or fields (interlaced) per second
};
EdidSummary SummarizeEdid(const std::vector<std::uint8_t>& edid);
// "ZQP 0x0200 serial 123 "ZQP HD Sim", preferred 1920x1080p 60.00 Hz, 1 extension"
std::string EdidSummaryLine(const EdidSummary& summary);
Json EdidSummaryJson(const EdidSummary& summary);

}  // namespace zqpctl
