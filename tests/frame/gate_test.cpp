// The type gate in front of every export: null handles, wrong families and the
// exceptions, checked for all 66 exports from one table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sim/hd_device.h"
#include "support/test_support.h"

namespace zqp::test {
namespace {

// What the gate answers for one handle: the call goes on to the family's
// handler, or the gate answers it itself, with no driver call and no output
// written.
struct Answer {
  // While this is true the tests do not use result: the family test skips the entry before it
  // compares anything.
  bool toHandler;
  // The expected return value when the gate answers by itself, widened to long so that the plain 0
  // of ZQP_ and the HRESULTs of the other two groups fit one field.
  long result;
};
// The 0 is not compared with anything, because what a handler returns depends on the driver and
// not on the gate.
constexpr Answer kHandler{true, 0};
// The cast turns the 32-bit HRESULT into the long the exports return. Where long has 64 bits it
// extends the sign, so the value stays negative and matches.
constexpr Answer kRefused{false, static_cast<long>(E_INVALIDARG)};
constexpr Answer kZero{false, 0};                        // ZQP_ on a null handle
constexpr Answer kUnknown{false, DEVICE_TYPE_UNKNOWN};   // ZQP_GetDeviceType on a null handle
// The same number as kZero, since S_OK is 0, but for another reason: the handle is good and the
// setting is accepted without effect.
constexpr Answer kNoOp{false, static_cast<long>(S_OK)};  // USB: Set scale, deinterlace, flip

// Output buffers filled with a pattern, to see whether an export wrote them.
struct Outputs {
  // Not zero, so that an export which clears its outputs before refusing is caught too. A write of
  // this very byte would go unnoticed.
  static constexpr unsigned char kPattern = 0xA5;
  // Six, because ZQPHD_GetRGBComponentProcParam has six int outputs; the other exports use the
  // first few.
  int i[6];
  unsigned int u[2];
  // Three, because ZQPHD_GetSamplingPhaseRange has three byte outputs.
  unsigned char b[3];
  unsigned long long q;
  char text[SERIAL_NUMBER_SIZE];
  DEVICE_HARDWARE_INFO info;
  ZQP_INFOFRAME frame;
  // Serves both directions: ZQPHD_GetAKSV and ZQPHD_GetEDID get it as an output, while
  // ZQPHD_SetEDID takes its first 128 bytes as input.
  unsigned char bytes[EDID_DATA_MAX];
  // Input for ZQPHD_SetRepeaterMode. It holds the pattern as well, so a change to the caller's
  // record would show.
  unsigned char record[REPEATER_MODE_RECORD_SIZE];
  // In and out for ZQPHD_GetEDID: the capacity of bytes on entry, so it needs a sensible value
  // instead of the pattern.
  int length;

  Outputs() { Fill(); }
  // Writes the whole object, padding included, so that two filled objects are equal byte for byte.
  // This works because the members are plain data; a member such as std::string would be destroyed
  // by it.
  void Fill() {
    std::memset(this, kPattern, sizeof(*this));
    // Has to follow the memset, which would otherwise leave the pattern here, a negative number
    // when read as an int.
    length = EDID_DATA_MAX;
  }
  // Compares with a freshly filled object instead of testing for the pattern, so length needs no
  // special case: if an export changes it from EDID_DATA_MAX, that counts as a write.
  bool Untouched() const {
    Outputs fresh;
    return std::memcmp(this, &fresh, sizeof(*this)) == 0;
  }
};

// An export with the gate's answer for a null handle and for a handle of
// each family.
struct Export {
  // Used in the failure messages and as the key of the duplicate check, so it must be the exact
  // name of the export that call invokes.
  const char* name;
  // The order must match the table's columns. The five have one type, so two swapped columns would
  // still compile and would test the wrong family.
  Answer null, cvbs, hd, usb, zal;
  // Gives the exports one shape despite their different parameters: the lambda picks its output
  // pointers from Outputs, and the return value is converted to long.
  std::function<long(void*, Outputs&)> call;
};

// The families and their columns of the table.
struct Family {
  // Used twice: to make the handler, and as the value ZQP_GetDeviceType must then report for it.
  int type;
  const char* name;
  // A pointer to one of the Answer members of Export. It lets one loop walk the table once per
  // family and read a different column each time.
  Answer Export::*answer;
};
// The null column is not listed, since it has no handler to make and has a test of its own. A new
// family needs a member in Export, a column in the table and a row here.
const Family kFamilies[] = {
    {DEVICE_TYPE_CVBS, "CVBS", &Export::cvbs},
    {DEVICE_TYPE_HD, "HD", &Export::hd},
    {DEVICE_TYPE_HID, "USB", &Export::usb},
    {DEVICE_TYPE_ZAL, "Zal", &Export::zal},
};

// The gate of every export, as zqp.h documents it: ZQP_ serves every family
// and answers a null handle with 0; ZQPHD_ serves HD and Zal, ZQPCVBS_ CVBS,
// and both refuse a null handle or another family with E_INVALIDARG, except
// the four ZQPHD_ signal functions (every family) and the three ZQPHD_ Set
// functions for scale, deinterlace and flip (S_OK and nothing done on USB).
// Arguments are valid for every family, so a call that reaches the handler is
// never refused for its arguments.
const std::vector<Export>& Exports() {
  // Built on the first call and shared by the tests after that. The lambdas capture nothing, so a
  // call depends on its handle and its Outputs alone and the rows can run in any order.
  static const std::vector<Export> exports = {
      // name, then the answer for: null, CVBS, HD, USB, Zal
      // ZQP_ (open and close are tested on their own)
      {"ZQP_GetDeviceType", kUnknown, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) { return ZQP_GetDeviceType(h); }},
      {"ZQP_GetHardwareInfo", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs& o) { return ZQP_GetHardwareInfo(h, &o.info); }},
      {"ZQP_GetFirmwareVerInfo", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs& o) { return ZQP_GetFirmwareVerInfo(h, &o.b[0], &o.u[0], &o.b[1]); }},
      {"ZQP_GetFirmwareVerInfoEx", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs& o) {
         return ZQP_GetFirmwareVerInfoEx(h, &o.b[0], &o.u[0], &o.u[1], &o.b[1]);
       }},
      {"ZQP_GetSerialNo", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs& o) { return ZQP_GetSerialNo(h, o.text); }},
      {"ZQP_GetFeatureData", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs& o) { return ZQP_GetFeatureData(h, 1, &o.q); }},
      {"ZQP_BackupFirmware", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) {
         // For a null handle the gate answers 0 as well, so hr alone cannot tell a started backup
         // from a refused call. The test of h keeps the null case to the one export under test.
         const long hr = ZQP_BackupFirmware(h, "unused.bin", nullptr, nullptr);
         if (h != nullptr && hr == 0) ZQP_FinishFirmwareOperations(h, 1);
         // The backup's own result, not that of the finishing call, because the row describes
         // ZQP_BackupFirmware.
         return hr;
       }},
      {"ZQP_UpgradeFirmware", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) {
         // Handled like the backup above: a started upgrade is finished before the lambda returns,
         // and the result handed back is the upgrade's.
         const long hr = ZQP_UpgradeFirmware(h, "missing.bin", nullptr, nullptr);
         if (h != nullptr && hr == 0) ZQP_FinishFirmwareOperations(h, 1);
         return hr;
       }},
      {"ZQP_FinishFirmwareOperations", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) { return ZQP_FinishFirmwareOperations(h, 0); }},
      {"ZQP_IsSignalPresent", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) { return ZQP_IsSignalPresent(h); }},
      {"ZQP_GetSignalFormat", kZero, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs& o) { return ZQP_GetSignalFormat(h, &o.i[0], &o.i[1], &o.i[2]); }},
      // ZQPHD_
      {"ZQPHD_IsAutoDetectInputType", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_IsAutoDetectInputType(h); }},
      {"ZQPHD_SetAutoDetectInputType", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetAutoDetectInputType(h, 1); }},
      {"ZQPHD_GetSupportedInputTypes", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetSupportedInputTypes(h, &o.i[0]); }},
      {"ZQPHD_GetInputType", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetInputType(h, &o.i[0]); }},
      {"ZQPHD_SetInputType", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetInputType(h, 0); }},
      {"ZQPHD_IsSignalPresent", kRefused, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) { return ZQPHD_IsSignalPresent(h); }},
      {"ZQPHD_IsSignalProgressive", kRefused, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) { return ZQPHD_IsSignalProgressive(h); }},
      {"ZQPHD_IsSignalChanged", kRefused, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs&) { return ZQPHD_IsSignalChanged(h); }},
      {"ZQPHD_GetSignalFormat", kRefused, kHandler, kHandler, kHandler, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetSignalFormat(h, &o.i[0], &o.i[1], &o.i[2]); }},
      {"ZQPHD_GetDefClip", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetDefClip(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }},
      {"ZQPHD_GetClip", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetClip(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }},
      {"ZQPHD_SetClip", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetClip(h, 0, 0, 1920, 1080); }},
      {"ZQPHD_GetSamplingPhaseRange", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) {
         return ZQPHD_GetSamplingPhaseRange(h, &o.b[0], &o.b[1], &o.b[2]);
       }},
      {"ZQPHD_GetSamplingPhase", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetSamplingPhase(h, &o.b[0]); }},
      {"ZQPHD_SetSamplingPhase", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetSamplingPhase(h, 1, 0); }},
      {"ZQPHD_GetSamplingCountRange", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) {
         return ZQPHD_GetSamplingCountRange(h, &o.i[0], &o.i[1], &o.i[2]);
       }},
      {"ZQPHD_GetSamplingCount", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetSamplingCount(h, &o.i[0]); }},
      {"ZQPHD_SetSamplingCount", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetSamplingCount(h, 2200); }},
      {"ZQPHD_GetScaleType", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetScaleType(h, &o.i[0]); }},
      {"ZQPHD_SetScaleType", kRefused, kRefused, kHandler, kNoOp, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetScaleType(h, 0); }},
      {"ZQPHD_GetDeinterlaceType", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetDeinterlaceType(h, &o.i[0]); }},
      {"ZQPHD_SetDeinterlaceType", kRefused, kRefused, kHandler, kNoOp, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetDeinterlaceType(h, 0); }},
      {"ZQPHD_GetFlipMode", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetFlipMode(h, &o.i[0], &o.i[1]); }},
      {"ZQPHD_SetFlipMode", kRefused, kRefused, kHandler, kNoOp, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetFlipMode(h, 0, 0); }},
      {"ZQPHD_GetVideoProcParamRange", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) {
         return ZQPHD_GetVideoProcParamRange(h, 0, &o.i[0], &o.i[1], &o.i[2]);
       }},
      {"ZQPHD_GetVideoProcParam", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetVideoProcParam(h, 0, &o.i[0]); }},
      {"ZQPHD_SetVideoProcParam", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetVideoProcParam(h, 0, 0); }},
      {"ZQPHD_GetRGBComponentProcParam", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) {
         // Six different elements, so that a write through one pointer cannot be hidden by a write
         // through another.
         return ZQPHD_GetRGBComponentProcParam(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3], &o.i[4],
                                               &o.i[5]);
       }},
      {"ZQPHD_SetRGBComponentProcParam", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetRGBComponentProcParam(h, 0, 0, 0, 0, 0, 0); }},
      {"ZQPHD_IsHDMIPropertySupported", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_IsHDMIPropertySupported(h); }},
      {"ZQPHD_GetHDMIInfoFrame", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetHDMIInfoFrame(h, 1, &o.frame); }},
      {"ZQPHD_GetAKSV", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetAKSV(h, o.bytes); }},
      {"ZQPHD_SetRepeaterMode", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_SetRepeaterMode(h, o.record); }},
      {"ZQPHD_SetEDID", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_SetEDID(h, o.bytes, 128); }},
      {"ZQPHD_GetEDID", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetEDID(h, o.bytes, &o.length); }},
      {"ZQPHD_EnableEventNotify", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_EnableEventNotify(h, 0, nullptr); }},
      {"ZQPHD_GetHDCPStatus", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetHDCPStatus(h, &o.i[0]); }},
      {"ZQPHD_SetHDCPContent", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs&) { return ZQPHD_SetHDCPContent(h, 0); }},
      {"ZQPHD_GetHDCPContent", kRefused, kRefused, kHandler, kRefused, kHandler,
       [](void* h, Outputs& o) { return ZQPHD_GetHDCPContent(h, &o.i[0]); }},
      // ZQPCVBS_
      {"ZQPCVBS_IsSignalPresent", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_IsSignalPresent(h); }},
      {"ZQPCVBS_IsSignalChanged", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_IsSignalChanged(h); }},
      {"ZQPCVBS_GetSignalFormat", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs& o) { return ZQPCVBS_GetSignalFormat(h, &o.i[0], &o.i[1], &o.i[2]); }},
      {"ZQPCVBS_IsSquarePixelMode", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_IsSquarePixelMode(h); }},
      {"ZQPCVBS_SetSquarePixelMode", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_SetSquarePixelMode(h, 0); }},
      {"ZQPCVBS_GetClip", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs& o) { return ZQPCVBS_GetClip(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }},
      {"ZQPCVBS_SetClip", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_SetClip(h, 0, 0, 720, 576); }},
      {"ZQPCVBS_GetScaleType", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs& o) { return ZQPCVBS_GetScaleType(h, &o.i[0]); }},
      {"ZQPCVBS_SetScaleType", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_SetScaleType(h, 0); }},
      {"ZQPCVBS_GetDeinterlaceType", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs& o) { return ZQPCVBS_GetDeinterlaceType(h, &o.i[0]); }},
      {"ZQPCVBS_SetDeinterlaceType", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_SetDeinterlaceType(h, 0); }},
      {"ZQPCVBS_GetVideoProcParamRange", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs& o) {
         return ZQPCVBS_GetVideoProcParamRange(h, 0, &o.i[0], &o.i[1], &o.i[2]);
       }},
      {"ZQPCVBS_GetVideoProcParam", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs& o) { return ZQPCVBS_GetVideoProcParam(h, 0, &o.i[0]); }},
      {"ZQPCVBS_SetVideoProcParam", kRefused, kHandler, kRefused, kRefused, kRefused,
       [](void* h, Outputs&) { return ZQPCVBS_SetVideoProcParam(h, 0, 0); }},
  };
  return exports;
}

// The table has 11 rows for ZQP_, 39 for ZQPHD_ and 14 for ZQPCVBS_, 64 in all; open and close
// make 66. The total is written here by hand and not read from the library, so a new export needs
// both a row and a new number.
TEST(Gate, TableCoversEveryExportOnce) {
  std::set<std::string> names;
  // insert reports false in second for a name that is already there. A row copied without changing
  // its name is thus shown by name, and the total below falls short as well.
  for (const Export& e : Exports())
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
  // With open and close, which have no handle to gate.
  EXPECT_EQ(66u, names.size() + 2);
}

// Walks the null column. There is no device in this test, so the proof that nothing happened rests
// on the return value and the output buffers.
TEST(Gate, NullHandleIsAnsweredWithoutWritingAnything) {
  for (const Export& e : Exports()) {
    // An entry marked kHandler has no result to compare, so a table mistake stops the test here
    // instead of giving a misleading mismatch below.
    ASSERT_FALSE(e.null.toHandler) << e.name;
    // New for each export, so that a write by one is not blamed on the next.
    Outputs out;
    EXPECT_HR(e.null.result, e.call(nullptr, out)) << e.name;
    EXPECT_TRUE(out.Untouched()) << e.name;
  }
}

// Walks the four family columns and checks the entries the gate answers itself: 14 for HD and for
// Zal (the ZQPCVBS_ rows), 35 for CVBS (ZQPHD_ without the four signal functions), and 49 for USB,
// of which 46 are refused and 3 are no-ops.
TEST(Gate, EachFamilyIsAdmittedOrRefusedBeforeAnyDriverCall) {
  for (const Family& family : kFamilies) {
    // Declared before the handle and so destroyed after it: the handle still needs the device when
    // it gives its interfaces back. The same kind of device serves the four families, because the
    // calls checked here must not get as far as the driver.
    sim::HdDevice device;
    Handle handle = MakeHandler(family.type, device);
    // With a null handle the loop below would be testing the null column, so the test stops here.
    ASSERT_NE(nullptr, handle.get());
    // Confirms that the handler has the family asked for; otherwise the answers would be compared
    // with the wrong column.
    ASSERT_EQ(family.type, ZQP_GetDeviceType(handle));
    for (const Export& e : Exports()) {
      // Reads the column that belongs to this family, for example e.usb when family.answer is
      // &Export::usb.
      const Answer answer = e.*family.answer;
      if (answer.toHandler) continue;
      // Making the handle and the checks before may have left entries in the journal. Without this
      // the test for an empty journal could fail for a call that did nothing.
      device.ClearJournal();
      Outputs out;
      EXPECT_HR(answer.result, e.call(handle, out)) << e.name << " on " << family.name;
      // The result alone does not show who answered, since a driver can return E_INVALIDARG too.
      // The empty journal shows that the gate did.
      EXPECT_TRUE(device.Journal().empty()) << e.name << " on " << family.name;
      EXPECT_TRUE(out.Untouched()) << e.name << " on " << family.name;
    }
  }
}

// The family test skips the admitted entries, so a gate that refused everything would pass it.
// These two samples show calls getting through.
TEST(Gate, AdmittedCallsReachTheHandler) {
  // An HD handle sends ZQPHD_GetInputType to the driver; the signal functions
  // reach a CVBS handle's own operations.
  sim::HdDevice device;
  Handle hd = MakeHandler(DEVICE_TYPE_HD, device);
  // Drops what making the handler put in the journal, so that the read found below comes from
  // ZQPHD_GetInputType.
  device.ClearJournal();
  int type = -1;
  EXPECT_HR(S_OK, ZQPHD_GetInputType(hd, &type));
  EXPECT_FALSE(device.Calls(sim::CallKind::Get).empty());

  Handle cvbs = MakeHandler(DEVICE_TYPE_CVBS, device);
  // S_FALSE is an answer the gate does not give in the table, where its results are E_INVALIDARG,
  // 0 and the unknown type. Getting it back proves the handler was reached.
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(cvbs));  // the base answer, for every CVBS signal
}

TEST(Gate, NullHandleToTheFrameFunctions) {
  // The path is a usable one, so the null filter is the reason for the null result.
  EXPECT_EQ(nullptr, ZQP_OpenPropertyHandle(nullptr, kPciPath));
  ZQP_ClosePropertyHandle(nullptr);  // ignored
  EXPECT_EQ(DEVICE_TYPE_UNKNOWN, ZQP_GetDeviceType(nullptr));
}

}  // namespace
}  // namespace zqp::test
