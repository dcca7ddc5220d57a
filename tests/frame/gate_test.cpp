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

// Runs a table of exports against null and typed handles and compares each answer with what the
// export's gate should give. Every entry pairs a name and a gate with a call that takes its output
// arguments from an Outputs object, so a write shows up as a broken fill pattern. Expect turns a
// gate and a device type into a Verdict. The null test and the family test walk the table with it,
// while a separate test checks that admitted calls get through. A new export needs an entry here
// with the right gate, or the count in the coverage test fails.
enum class Gate {
  AnyOrZero,   // ZQP_: null answers 0, every family forwarded
  AnyFamily,   // ZQPHD_ signal functions: null refused, every family forwarded
  HdZal,       // ZQPHD_: HD and Zal only
  HdZalUsbOk,  // ZQPHD_ Set scale/deinterlace/flip: USB answers S_OK and does nothing
  Cvbs,        // ZQPCVBS_: CVBS only
};

// Output buffers filled with a pattern, to see whether an export wrote them.
struct Outputs {
  static constexpr unsigned char kPattern = 0xA5;
  // Six slots, because ZQPHD_GetRGBComponentProcParam hands back six integers in one call; the
  // other entries use the first few.
  int i[6];
  unsigned int u[2];
  unsigned char b[3];
  unsigned long long q;
  char text[SERIAL_NUMBER_SIZE];
  DEVICE_HARDWARE_INFO info;
  ZQP_INFOFRAME frame;
  // Serves as output for the AKSV and EDID reads and as input for ZQPHD_SetEDID, which sends the
  // first 128 pattern bytes.
  unsigned char bytes[EDID_DATA_MAX];
  // An input despite its place among the outputs: ZQPHD_SetRepeaterMode reads its record from
  // here.
  unsigned char record[REPEATER_MODE_RECORD_SIZE];
  // In and out for ZQPHD_GetEDID: it carries the buffer's capacity into the call, so it needs a
  // real value instead of the pattern.
  int length;

  Outputs() { Fill(); }
  void Fill() {
    // Covers the whole object, padding included, which is what lets Untouched compare raw bytes.
    // The members must stay plain data for this; a std::string or another class with its own state
    // would be destroyed by the fill.
    std::memset(this, kPattern, sizeof(*this));
    // Must follow the memset, which would otherwise leave 0xA5A5A5A5 here, a negative capacity.
    length = EDID_DATA_MAX;
  }
  bool Untouched() const {
    // The constructor fills this copy in the same way, so the expected bytes, including the preset
    // length, come from Fill alone and cannot drift from it. A write that happens to store the
    // pattern value itself goes unnoticed.
    Outputs fresh;
    return std::memcmp(this, &fresh, sizeof(*this)) == 0;
  }
};

// One row of the table. The name identifies the export in failure messages and must be unique, and
// the gate selects the expected answer.
struct Export {
  const char* name;
  Gate gate;
  // Gives exports with different parameter lists one signature. The lambda supplies fixed
  // arguments and points the outputs into the Outputs object; results of other integer types are
  // converted to long.
  std::function<long(void*, Outputs&)> call;
};

// Arguments are valid for every family, so a forwarded call is never refused
// for its arguments.
const std::vector<Export>& Exports() {
  // Built on the first call and shared by the tests afterwards, so entries must not keep state
  // between calls.
  static const std::vector<Export> exports = {
      // ZQP_ (open and close are tested on their own)
      {"ZQP_GetDeviceType", Gate::AnyOrZero,
       [](void* h, Outputs&) { return ZQP_GetDeviceType(h); }},
      {"ZQP_GetHardwareInfo", Gate::AnyOrZero,
       [](void* h, Outputs& o) { return ZQP_GetHardwareInfo(h, &o.info); }},
      {"ZQP_GetFirmwareVerInfo", Gate::AnyOrZero,
       [](void* h, Outputs& o) { return ZQP_GetFirmwareVerInfo(h, &o.b[0], &o.u[0], &o.b[1]); }},
      {"ZQP_GetFirmwareVerInfoEx", Gate::AnyOrZero,
       [](void* h, Outputs& o) {
         // The Ex form has two unsigned outputs where the plain one has a single one, hence the
         // second element of u.
         return ZQP_GetFirmwareVerInfoEx(h, &o.b[0], &o.u[0], &o.u[1], &o.b[1]);
       }},
      {"ZQP_GetSerialNo", Gate::AnyOrZero,
       [](void* h, Outputs& o) { return ZQP_GetSerialNo(h, o.text); }},
      {"ZQP_GetFeatureData", Gate::AnyOrZero,
       [](void* h, Outputs& o) { return ZQP_GetFeatureData(h, 1, &o.q); }},
      {"ZQP_BackupFirmware", Gate::AnyOrZero,
       [](void* h, Outputs&) {
         // The file name and the two null arguments only have to get past the gate; the result is
         // kept so that a started operation can be ended below.
         const long hr = ZQP_BackupFirmware(h, "unused.bin", nullptr, nullptr);
         // Ends an operation that was started, so it does not stay open on the handle. The result
         // alone cannot tell, since a null handle also answers 0; without the handle test the null
         // case would go on to call a second export.
         if (h != nullptr && hr == 0) ZQP_FinishFirmwareOperations(h, 1);
         return hr;
       }},
      {"ZQP_UpgradeFirmware", Gate::AnyOrZero,
       [](void* h, Outputs&) {
         const long hr = ZQP_UpgradeFirmware(h, "missing.bin", nullptr, nullptr);
         // Same rule as for the backup: finish only when a real handle reported 0.
         if (h != nullptr && hr == 0) ZQP_FinishFirmwareOperations(h, 1);
         return hr;
       }},
      {"ZQP_FinishFirmwareOperations", Gate::AnyOrZero,
       [](void* h, Outputs&) { return ZQP_FinishFirmwareOperations(h, 0); }},
      {"ZQP_IsSignalPresent", Gate::AnyOrZero,
       [](void* h, Outputs&) { return ZQP_IsSignalPresent(h); }},
      {"ZQP_GetSignalFormat", Gate::AnyOrZero,
       [](void* h, Outputs& o) { return ZQP_GetSignalFormat(h, &o.i[0], &o.i[1], &o.i[2]); }},
      // ZQPHD_
      {"ZQPHD_IsAutoDetectInputType", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_IsAutoDetectInputType(h); }},
      {"ZQPHD_SetAutoDetectInputType", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetAutoDetectInputType(h, 1); }},
      {"ZQPHD_GetSupportedInputTypes", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetSupportedInputTypes(h, &o.i[0]); }},
      {"ZQPHD_GetInputType", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetInputType(h, &o.i[0]); }},
      {"ZQPHD_SetInputType", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetInputType(h, 0); }},
      {"ZQPHD_IsSignalPresent", Gate::AnyFamily,
       [](void* h, Outputs&) { return ZQPHD_IsSignalPresent(h); }},
      {"ZQPHD_IsSignalProgressive", Gate::AnyFamily,
       [](void* h, Outputs&) { return ZQPHD_IsSignalProgressive(h); }},
      {"ZQPHD_IsSignalChanged", Gate::AnyFamily,
       [](void* h, Outputs&) { return ZQPHD_IsSignalChanged(h); }},
      {"ZQPHD_GetSignalFormat", Gate::AnyFamily,
       [](void* h, Outputs& o) { return ZQPHD_GetSignalFormat(h, &o.i[0], &o.i[1], &o.i[2]); }},
      {"ZQPHD_GetDefClip", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetDefClip(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }},
      {"ZQPHD_GetClip", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetClip(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }},
      {"ZQPHD_SetClip", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetClip(h, 0, 0, 1920, 1080); }},
      {"ZQPHD_GetSamplingPhaseRange", Gate::HdZal,
       [](void* h, Outputs& o) {
         // Uses all three byte slots, one for each output; sharing a slot would hide which of them
         // was written.
         return ZQPHD_GetSamplingPhaseRange(h, &o.b[0], &o.b[1], &o.b[2]);
       }},
      {"ZQPHD_GetSamplingPhase", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetSamplingPhase(h, &o.b[0]); }},
      {"ZQPHD_SetSamplingPhase", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetSamplingPhase(h, 1, 0); }},
      {"ZQPHD_GetSamplingCountRange", Gate::HdZal,
       [](void* h, Outputs& o) {
         return ZQPHD_GetSamplingCountRange(h, &o.i[0], &o.i[1], &o.i[2]);
       }},
      {"ZQPHD_GetSamplingCount", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetSamplingCount(h, &o.i[0]); }},
      {"ZQPHD_SetSamplingCount", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetSamplingCount(h, 2200); }},
      {"ZQPHD_GetScaleType", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetScaleType(h, &o.i[0]); }},
      {"ZQPHD_SetScaleType", Gate::HdZalUsbOk,
       [](void* h, Outputs&) { return ZQPHD_SetScaleType(h, 0); }},
      {"ZQPHD_GetDeinterlaceType", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetDeinterlaceType(h, &o.i[0]); }},
      {"ZQPHD_SetDeinterlaceType", Gate::HdZalUsbOk,
       [](void* h, Outputs&) { return ZQPHD_SetDeinterlaceType(h, 0); }},
      {"ZQPHD_GetFlipMode", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetFlipMode(h, &o.i[0], &o.i[1]); }},
      {"ZQPHD_SetFlipMode", Gate::HdZalUsbOk,
       [](void* h, Outputs&) { return ZQPHD_SetFlipMode(h, 0, 0); }},
      {"ZQPHD_GetVideoProcParamRange", Gate::HdZal,
       [](void* h, Outputs& o) {
         return ZQPHD_GetVideoProcParamRange(h, 0, &o.i[0], &o.i[1], &o.i[2]);
       }},
      {"ZQPHD_GetVideoProcParam", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetVideoProcParam(h, 0, &o.i[0]); }},
      {"ZQPHD_SetVideoProcParam", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetVideoProcParam(h, 0, 0); }},
      {"ZQPHD_GetRGBComponentProcParam", Gate::HdZal,
       [](void* h, Outputs& o) {
         // The entry that sets the size of the i array; a call with more integer outputs would
         // need it enlarged.
         return ZQPHD_GetRGBComponentProcParam(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3], &o.i[4],
                                               &o.i[5]);
       }},
      {"ZQPHD_SetRGBComponentProcParam", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetRGBComponentProcParam(h, 0, 0, 0, 0, 0, 0); }},
      {"ZQPHD_IsHDMIPropertySupported", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_IsHDMIPropertySupported(h); }},
      {"ZQPHD_GetHDMIInfoFrame", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetHDMIInfoFrame(h, 1, &o.frame); }},
      {"ZQPHD_GetAKSV", Gate::HdZal, [](void* h, Outputs& o) { return ZQPHD_GetAKSV(h, o.bytes); }},
      {"ZQPHD_SetRepeaterMode", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_SetRepeaterMode(h, o.record); }},
      {"ZQPHD_SetEDID", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_SetEDID(h, o.bytes, 128); }},
      {"ZQPHD_GetEDID", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetEDID(h, o.bytes, &o.length); }},
      {"ZQPHD_EnableEventNotify", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_EnableEventNotify(h, 0, nullptr); }},
      {"ZQPHD_GetHDCPStatus", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetHDCPStatus(h, &o.i[0]); }},
      {"ZQPHD_SetHDCPContent", Gate::HdZal,
       [](void* h, Outputs&) { return ZQPHD_SetHDCPContent(h, 0); }},
      {"ZQPHD_GetHDCPContent", Gate::HdZal,
       [](void* h, Outputs& o) { return ZQPHD_GetHDCPContent(h, &o.i[0]); }},
      // ZQPCVBS_
      {"ZQPCVBS_IsSignalPresent", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_IsSignalPresent(h); }},
      {"ZQPCVBS_IsSignalChanged", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_IsSignalChanged(h); }},
      {"ZQPCVBS_GetSignalFormat", Gate::Cvbs,
       [](void* h, Outputs& o) { return ZQPCVBS_GetSignalFormat(h, &o.i[0], &o.i[1], &o.i[2]); }},
      {"ZQPCVBS_IsSquarePixelMode", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_IsSquarePixelMode(h); }},
      {"ZQPCVBS_SetSquarePixelMode", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_SetSquarePixelMode(h, 0); }},
      {"ZQPCVBS_GetClip", Gate::Cvbs,
       [](void* h, Outputs& o) { return ZQPCVBS_GetClip(h, &o.i[0], &o.i[1], &o.i[2], &o.i[3]); }},
      {"ZQPCVBS_SetClip", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_SetClip(h, 0, 0, 720, 576); }},
      {"ZQPCVBS_GetScaleType", Gate::Cvbs,
       [](void* h, Outputs& o) { return ZQPCVBS_GetScaleType(h, &o.i[0]); }},
      {"ZQPCVBS_SetScaleType", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_SetScaleType(h, 0); }},
      {"ZQPCVBS_GetDeinterlaceType", Gate::Cvbs,
       [](void* h, Outputs& o) { return ZQPCVBS_GetDeinterlaceType(h, &o.i[0]); }},
      {"ZQPCVBS_SetDeinterlaceType", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_SetDeinterlaceType(h, 0); }},
      {"ZQPCVBS_GetVideoProcParamRange", Gate::Cvbs,
       [](void* h, Outputs& o) {
         return ZQPCVBS_GetVideoProcParamRange(h, 0, &o.i[0], &o.i[1], &o.i[2]);
       }},
      {"ZQPCVBS_GetVideoProcParam", Gate::Cvbs,
       [](void* h, Outputs& o) { return ZQPCVBS_GetVideoProcParam(h, 0, &o.i[0]); }},
      {"ZQPCVBS_SetVideoProcParam", Gate::Cvbs,
       [](void* h, Outputs&) { return ZQPCVBS_SetVideoProcParam(h, 0, 0); }},
  };
  return exports;
}

// Expected answer of an export whose gate stops the call, or nothing when the
// gate lets it through to the handler.
struct Verdict {
  // True when the gate answers by itself, so neither the handler nor the driver may see the call.
  bool stopped;
  // Meaningful only when stopped is true; for a forwarded call it is a filler 0 and not a
  // prediction of the handler's answer.
  long result;
};

// Works from the device type alone. For ZQPHD_SetFlipMode, gated HdZalUsbOk, an HD handle gives
// {false, 0}, a HID handle {true, S_OK} and a CVBS handle {true, E_INVALIDARG}. A null handle has
// no type and is dealt with in its own test.
Verdict Expect(Gate gate, int deviceType) {
  const bool hdZal = deviceType == DEVICE_TYPE_HD || deviceType == DEVICE_TYPE_ZAL;
  switch (gate) {
    case Gate::AnyOrZero:
    case Gate::AnyFamily:
      // Never stopped for a real handle. The two gates differ only in their answer to null, which
      // is not decided here.
      return {false, 0};
    case Gate::HdZal:
      return hdZal ? Verdict{false, 0} : Verdict{true, E_INVALIDARG};
    case Gate::HdZalUsbOk:
      // Has to come before the hdZal test: HID is neither HD nor Zal, so it would otherwise be
      // expected to give E_INVALIDARG.
      if (deviceType == DEVICE_TYPE_HID) return {true, S_OK};
      return hdZal ? Verdict{false, 0} : Verdict{true, E_INVALIDARG};
    case Gate::Cvbs:
      return deviceType == DEVICE_TYPE_CVBS ? Verdict{false, 0} : Verdict{true, E_INVALIDARG};
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return {false, 0};
}

// Text for failure messages only. HID is printed as USB, the word the gate descriptions use.
const char* FamilyName(int type) {
  switch (type) {
    case DEVICE_TYPE_CVBS:
      return "CVBS";
    case DEVICE_TYPE_HD:
      return "HD";
    case DEVICE_TYPE_HID:
      return "USB";
    case DEVICE_TYPE_ZAL:
      return "Zal";
  }
  return "?";
}

TEST(Gate, TableCoversEveryExportOnce) {
  // insert reports false in second for a name already present, so a row pasted twice is named in
  // the failure instead of merely upsetting the total. The table has 64 rows, and 64 + 2 gives the
  // expected 66.
  std::set<std::string> names;
  for (const Export& e : Exports())
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
  // With open and close, which have no handle to gate.
  EXPECT_EQ(66u, names.size() + 2);
}

TEST(Gate, NullHandleIsAnsweredWithoutWritingAnything) {
  for (const Export& e : Exports()) {
    // Fresh for each export, so a stray write is charged to the export that made it and not to the
    // ones after it.
    Outputs out;
    const long hr = e.call(nullptr, out);
    // Only AnyOrZero answers 0. HdZalUsbOk is refused like the rest, because its S_OK depends on a
    // USB device type that a null handle cannot supply.
    const long expected = e.gate == Gate::AnyOrZero ? 0 : E_INVALIDARG;
    EXPECT_HR(expected, hr) << e.name;
    EXPECT_TRUE(out.Untouched()) << e.name;
  }
}

TEST(Gate, EachFamilyIsAdmittedOrRefusedBeforeAnyDriverCall) {
  // The same simulated HD device stands behind all four types. The gate therefore has to decide by
  // the handler's type, not by what the device could answer.
  for (int type : {DEVICE_TYPE_CVBS, DEVICE_TYPE_HD, DEVICE_TYPE_HID, DEVICE_TYPE_ZAL}) {
    sim::HdDevice device;
    // Declared after the device so that it is destroyed first, while the device it refers to still
    // exists. MakeHandler takes the wanted type directly, without relying on detection.
    Handle handle = MakeHandler(type, device);
    ASSERT_NE(nullptr, handle.get());
    ASSERT_EQ(type, ZQP_GetDeviceType(handle));
    for (const Export& e : Exports()) {
      const Verdict verdict = Expect(e.gate, type);
      // Admitted calls are left out because their results depend on the handler; only the answers
      // of the gate itself are checked here.
      if (!verdict.stopped) continue;
      // Drops calls made while the handler was created or by earlier rows, so an empty journal
      // below speaks for this export alone.
      device.ClearJournal();
      Outputs out;
      EXPECT_HR(verdict.result, e.call(handle, out)) << e.name << " on " << FamilyName(type);
      EXPECT_TRUE(device.Journal().empty()) << e.name << " on " << FamilyName(type);
      EXPECT_TRUE(out.Untouched()) << e.name << " on " << FamilyName(type);
    }
  }
}

TEST(Gate, AdmittedCallsReachTheHandler) {
  // An HD handle sends ZQPHD_GetInputType to the driver; the signal functions
  // reach a CVBS handle's own operations.
  sim::HdDevice device;
  Handle hd = MakeHandler(DEVICE_TYPE_HD, device);
  // Without this, driver reads from creating the handler could satisfy the check for Get calls.
  device.ClearJournal();
  int type = -1;
  EXPECT_HR(S_OK, ZQPHD_GetInputType(hd, &type));
  // Looks for any read at all; which property is read is not this test's concern.
  EXPECT_FALSE(device.Calls(sim::CallKind::Get).empty());

  Handle cvbs = MakeHandler(DEVICE_TYPE_CVBS, device);
  EXPECT_HR(S_FALSE, ZQPHD_IsSignalProgressive(cvbs));  // the base answer, for every CVBS signal
}

TEST(Gate, NullHandleToTheFrameFunctions) {
  // A null filter yields a null handle even with a valid device path.
  EXPECT_EQ(nullptr, ZQP_OpenPropertyHandle(nullptr, kPciPath));
  ZQP_ClosePropertyHandle(nullptr);  // ignored
  // Together with the table, which expects 0 from this export for null, this ties
  // DEVICE_TYPE_UNKNOWN to the value 0.
  EXPECT_EQ(DEVICE_TYPE_UNKNOWN, ZQP_GetDeviceType(nullptr));
}

}  // namespace
}  // namespace zqp::test
