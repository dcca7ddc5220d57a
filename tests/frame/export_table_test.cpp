// Reads the built DLL's PE export and import tables: exactly the 66 names are
// exported, and only system DLLs are imported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads a 64-bit PE image from disk and checks its export and import tables against fixed lists of
// names. The PeFile constructor loads the whole file into memory. Parse then checks the headers
// and records the section list and the addresses of the two tables, so it has to succeed before
// the name and import queries mean anything. Those queries turn each relative virtual address
// (RVA) into a file offset through the section list, then read numbers or text there. Each test
// builds its own PeFile from ZQP_DLL_PATH, so they share no parsed state.
class PeFile {
 public:
  explicit PeFile(const char* path) {
    // Binary mode matters on Windows, where text mode would translate line ends and shift the
    // offsets. A file that cannot be opened leaves bytes_ empty, which Parse rejects by its size
    // check.
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool Parse() {
    // 0x40 bytes is the full DOS header, whose last four bytes, at 0x3C, give the position of the
    // PE signature.
    if (bytes_.size() < 0x40 || U16(0) != 0x5A4D) return false;
    const std::uint32_t pe = U32(0x3C);
    if (U32(pe) != 0x00004550) return false;
    const std::uint32_t coff = pe + 4;
    const std::uint16_t sections = U16(coff + 2);
    const std::uint16_t optionalSize = U16(coff + 16);
    const std::uint32_t optional = coff + 20;
    if (U16(optional) != 0x20B) return false;  // PE32+: a 64-bit image
    machine_ = U16(coff);
    // In PE32+ the data directories start 112 bytes into the optional header, eight bytes each:
    // export first, import second. In 32-bit images they start elsewhere, hence the magic check
    // above.
    exportRva_ = U32(optional + 112);
    importRva_ = U32(optional + 120);
    // The section table follows the optional header, whose length the file itself states. With pe
    // = 0x80 and optionalSize = 0xF0, optional is 0x98 and the table starts at 0x188.
    const std::uint32_t table = optional + optionalSize;
    for (std::uint16_t i = 0; i < sections; ++i) {
      // The virtual and raw sizes may differ, as raw data is padded to the file alignment; the
      // larger one bounds the lookup in Offset.
      const std::uint32_t s = table + 40u * i;
      sections_.push_back({U32(s + 12), std::max(U32(s + 8), U32(s + 16)), U32(s + 20)});
    }
    return true;
  }

  std::uint16_t machine() const { return machine_; }

  std::vector<std::string> ExportNames() const {
    std::vector<std::string> names;
    const std::uint32_t dir = Offset(exportRva_);
    const std::uint32_t count = U32(dir + 24);
    const std::uint32_t namesTable = Offset(U32(dir + 32));
    for (std::uint32_t i = 0; i < count; ++i)
      names.push_back(Text(Offset(U32(namesTable + 4 * i))));
    return names;
  }

  std::uint32_t ExportedFunctionCount() const { return U32(Offset(exportRva_) + 20); }

  std::vector<std::string> ImportedDlls() const {
    std::vector<std::string> dlls;
    // Import descriptors are 20 bytes each and have no stored count; one with a zero name RVA ends
    // the list.
    for (std::uint32_t d = Offset(importRva_);; d += 20) {
      const std::uint32_t nameRva = U32(d + 12);
      if (nameRva == 0) break;
      dlls.push_back(Text(Offset(nameRva)));
    }
    return dlls;
  }

 private:
  struct Section {
    std::uint32_t rva, size, file;
  };
  std::uint16_t U16(std::uint32_t o) const {
    return o + 2 <= bytes_.size() ? static_cast<std::uint16_t>(Byte(o) | (Byte(o + 1) << 8)) : 0;
  }
  // Assembles the value as little-endian, whatever the host. In a 100-byte file U32(98) gives 0,
  // since its four bytes do not fit.
  std::uint32_t U32(std::uint32_t o) const {
    return o + 4 <= bytes_.size() ? Byte(o) | (Byte(o + 1) << 8) | (Byte(o + 2) << 16) |
                                        (static_cast<std::uint32_t>(Byte(o + 3)) << 24)
                                  : 0;
  }
  // Plain char may be signed: without the cast a byte 0x90 would widen to 0xFFFFFF90 and spoil the
  // higher bits of U16 and U32.
  std::uint32_t Byte(std::uint32_t o) const { return static_cast<unsigned char>(bytes_[o]); }
  // For a section with rva 0x1000, size 0x200 and file 0x400, the RVA 0x1010 maps to 0x410. An RVA
  // in no section gives 0.
  std::uint32_t Offset(std::uint32_t rva) const {
    for (const Section& s : sections_) {
      if (rva >= s.rva && rva < s.rva + s.size) return rva - s.rva + s.file;
    }
    return 0;
  }
  std::string Text(std::uint32_t o) const {
    std::string s;
    while (o < bytes_.size() && bytes_[o] != 0)
      s.push_back(bytes_[o++]);
    return s;
  }

  std::vector<char> bytes_;
  std::vector<Section> sections_;
  std::uint16_t machine_ = 0;
  std::uint32_t exportRva_ = 0;
  std::uint32_t importRva_ = 0;
};

// Names beginning with "?" are C++ decorated and encode the parameter types, so changing such a
// signature changes the exported name. Order is free here, but duplicates count.
const std::vector<std::string> kExpected = {
    "ZQP_OpenPropertyHandle",
    "ZQP_ClosePropertyHandle",
    "ZQP_GetDeviceType",
    "ZQP_GetHardwareInfo",
    "ZQP_GetFirmwareVerInfo",
    "ZQP_GetFirmwareVerInfoEx",
    "ZQP_GetSerialNo",
    "ZQP_GetFeatureData",
    "ZQP_BackupFirmware",
    "ZQP_UpgradeFirmware",
    "ZQP_FinishFirmwareOperations",
    "?ZQP_IsSignalPresent@@YAJPEAX@Z",
    "?ZQP_GetSignalFormat@@YAJPEAXPEAH11@Z",
    "ZQPHD_IsAutoDetectInputType",
    "ZQPHD_SetAutoDetectInputType",
    "ZQPHD_GetSupportedInputTypes",
    "ZQPHD_GetInputType",
    "ZQPHD_SetInputType",
    "ZQPHD_IsSignalPresent",
    "ZQPHD_IsSignalProgressive",
    "ZQPHD_IsSignalChanged",
    "ZQPHD_GetSignalFormat",
    "ZQPHD_GetDefClip",
    "ZQPHD_GetClip",
    "ZQPHD_SetClip",
    "ZQPHD_GetSamplingPhaseRange",
    "ZQPHD_GetSamplingPhase",
    "ZQPHD_SetSamplingPhase",
    "ZQPHD_GetSamplingCountRange",
    "ZQPHD_GetSamplingCount",
    "ZQPHD_SetSamplingCount",
    "ZQPHD_GetScaleType",
    "ZQPHD_SetScaleType",
    "ZQPHD_GetDeinterlaceType",
    "ZQPHD_SetDeinterlaceType",
    "ZQPHD_GetFlipMode",
    "ZQPHD_SetFlipMode",
    "ZQPHD_GetVideoProcParamRange",
    "ZQPHD_GetVideoProcParam",
    "ZQPHD_SetVideoProcParam",
    "ZQPHD_GetRGBComponentProcParam",
    "ZQPHD_SetRGBComponentProcParam",
    "ZQPHD_IsHDMIPropertySupported",
    "ZQPHD_GetHDMIInfoFrame",
    "ZQPHD_GetAKSV",
    "ZQPHD_SetRepeaterMode",
    "ZQPHD_SetEDID",
    "ZQPHD_GetEDID",
    "ZQPHD_EnableEventNotify",
    "?ZQPHD_GetHDCPStatus@@YAJPEAXPEAH@Z",
    "?ZQPHD_SetHDCPContent@@YAJPEAXH@Z",
    "?ZQPHD_GetHDCPContent@@YAJPEAXPEAH@Z",
    "ZQPCVBS_IsSignalPresent",
    "ZQPCVBS_IsSignalChanged",
    "ZQPCVBS_GetSignalFormat",
    "ZQPCVBS_IsSquarePixelMode",
    "ZQPCVBS_SetSquarePixelMode",
    "ZQPCVBS_GetClip",
    "ZQPCVBS_SetClip",
    "ZQPCVBS_GetScaleType",
    "ZQPCVBS_SetScaleType",
    "ZQPCVBS_GetDeinterlaceType",
    "ZQPCVBS_SetDeinterlaceType",
    "ZQPCVBS_GetVideoProcParamRange",
    "ZQPCVBS_GetVideoProcParam",
    "ZQPCVBS_SetVideoProcParam",
};

TEST(ExportTable, ExportsExactlyTheInterface) {
  ASSERT_EQ(66u, kExpected.size());
  PeFile dll(ZQP_DLL_PATH);
  ASSERT_TRUE(dll.Parse()) << ZQP_DLL_PATH;
  EXPECT_EQ(0x8664, dll.machine());  // x64
  EXPECT_THAT(dll.ExportNames(), ::testing::UnorderedElementsAreArray(kExpected));
  // The function count also covers entries exported by ordinal alone, which the comparison of
  // names cannot see.
  EXPECT_EQ(66u, dll.ExportedFunctionCount());
}

TEST(ExportTable, ImportsOnlySystemDlls) {
  PeFile dll(ZQP_DLL_PATH);
  ASSERT_TRUE(dll.Parse());
  const std::vector<std::string> system = {"kernel32.dll", "msvcrt.dll",   "setupapi.dll",
                                           "hid.dll",      "cfgmgr32.dll", "advapi32.dll",
                                           "user32.dll",   "ole32.dll"};
  // Each name is a copy, lowered because Windows ignores case in DLL names: "KERNEL32.dll" matches
  // "kernel32.dll".
  for (std::string name : dll.ImportedDlls()) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(system.end(), std::find(system.begin(), system.end(), name)) << name;
  }
}

}  // namespace
