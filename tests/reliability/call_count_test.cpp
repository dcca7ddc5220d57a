// Driver calls per export: on a well-behaved device, each export of each
// family makes exactly the driver calls its operation needs, in order, and no
// more (no repeated support query, no read before a write that needs none, no
// call for a refused argument). The expected calls are written out per export.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ks/sets.h"
#include "rigs.h"
#include "sim/hid_bus.h"
#include "sim/zal_device.h"

namespace zqp::test {
namespace {

using sim::CallKind;

// One entry of an expected call list, in the same three parts that the journal records. What id
// means depends on kind: a property, method or event number, a position in the private interface,
// or for Hid a service and a report packed into one number.
struct Expected {
  CallKind kind;
  GUID set;
  ULONG id;
};
using Calls = std::vector<Expected>;

// Joins two sequences in the order given, which matters because the test compares the lists entry
// by entry. The left side is taken by value, so a shared sequence such as status can start several
// cases and stay unchanged. Example: input + Read + Write, two entries each, gives six.
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The guarded read and write: the support query, then the access.
Calls Read(const GUID& set, ULONG id) {
  // Both entries carry the same set and id, so a guarded access counts as two driver calls. An
  // export that asked for support twice would add a third entry and fail the comparison.
  return {{CallKind::QuerySupported, set, id}, {CallKind::Get, set, id}};
}
Calls Write(const GUID& set, ULONG id) {
  return {{CallKind::QuerySupported, set, id}, {CallKind::Set, set, id}};
}
// Methods are expected without a support query in front, so each one adds a single entry.
Calls Method(const GUID& set, ULONG id) {
  return {{CallKind::KsMethod, set, id}};
}
// Every expected event belongs to the capture event set, so only the id varies between cases.
Calls Event(ULONG id) {
  return {{CallKind::KsEvent, EVENTSETID_CAPTURE, id}};
}
// The set stays zero because Describe leaves it out for these kinds. The property is cast only to
// fit the unsigned id field.
Calls ProcAmp(CallKind kind, LONG property) {
  return {{kind, GUID{}, static_cast<ULONG>(property)}};
}
// A call of the private interface, by its position.
Calls Zal(std::initializer_list<ULONG> positions) {
  Calls calls;
  // Each position becomes an entry of its own, in list order, so one list of two positions equals
  // two lists of one joined with +.
  for (ULONG p : positions)
    calls.push_back({CallKind::Zal, IID_IZalCaptureDevice, p});
  return calls;
}
// A call of the HID services; input reports by their identifier.
Calls Hid(sim::HidCall call, std::uint8_t report = 0) {
  // The shift binds tighter than the |, so the service lands above bit 7 and the report in the low
  // byte. Report 0x11 of service n gives n * 256 + 0x11, which Describe takes apart again. A
  // report of 0 stands for a service that has none.
  return {{CallKind::Hid, GUID{}, static_cast<ULONG>(call) << 8 | report}};
}

// The default branch serves QueryInterface, which the test leaves out of the comparison. A new
// kind needs a case of its own here, or its entries would be printed under that name.
const char* KindName(CallKind kind) {
  switch (kind) {
    case CallKind::QuerySupported:
      return "QuerySupported";
    case CallKind::Get:
      return "Get";
    case CallKind::Set:
      return "Set";
    case CallKind::KsProperty:
      return "KsProperty";
    case CallKind::KsMethod:
      return "KsMethod";
    case CallKind::KsEvent:
      return "KsEvent";
    case CallKind::ProcAmpGetRange:
      return "ProcAmp GetRange";
    case CallKind::ProcAmpGet:
      return "ProcAmp Get";
    case CallKind::ProcAmpSet:
      return "ProcAmp Set";
    case CallKind::Zal:
      return "Zal";
    case CallKind::Hid:
      return "Hid";
    default:
      return "QueryInterface";
  }
}

// Only these names reach the compared text, not the GUIDs themselves. A set that a case expects
// therefore needs a line here, since all sets without one read "-" and look alike. The private
// interface reads "position" because its id is one, as in "Zal position 7".
const char* SetName(const GUID& set) {
  if (IsEqualGUID(set, PROPSETID_CVBS_CAPTURE)) return "CVBS";
  if (IsEqualGUID(set, PROPSETID_HD_CAPTURE)) return "HD";
  if (IsEqualGUID(set, PROPSETID_HDMI_CAPTURE)) return "HDMI";
  if (IsEqualGUID(set, EVENTSETID_CAPTURE)) return "EVENT";
  if (IsEqualGUID(set, METHODSETID_DEVICE)) return "DEVICE";
  if (IsEqualGUID(set, METHODSETID_FEATURE)) return "FEATURE";
  if (IsEqualGUID(set, IID_IZalCaptureDevice)) return "position";
  return "-";
}

// Colour controls have no set; every other kind is told by set and id.
bool HasSet(CallKind kind) {
  // When this is false, Describe prints no set name, so whatever set the journal holds for a
  // colour control has no influence on the comparison.
  return kind != CallKind::ProcAmpGetRange && kind != CallKind::ProcAmpGet &&
         kind != CallKind::ProcAmpSet;
}

// Expected and recorded calls both pass through here, so two calls match exactly when their texts
// match, and a failure shows readable lines instead of raw GUIDs. A change of format is harmless
// as long as it keeps different calls different.
std::string Describe(CallKind kind, const GUID& set, ULONG id) {
  std::ostringstream out;
  // Undoes the packing done by Hid: the bits from 8 up give the service, the low byte gives the
  // report. This must come first, since KindName and SetName could not tell one service from
  // another.
  if (kind == CallKind::Hid) {
    out << "Hid " << sim::HidCallName(static_cast<sim::HidCall>(id >> 8));
    // A zero report is left out, so a service without a report prints its name alone. The switch
    // to hexadecimal ends with this local stream.
    if ((id & 0xFF) != 0) out << " 0x" << std::hex << (id & 0xFF);
    return out.str();
  }
  // Reading the contrast control, property 1, gives "ProcAmp Get  1" with two spaces, because the
  // set name between them is empty. Both sides of the comparison have the same gap.
  out << KindName(kind) << " " << (HasSet(kind) ? SetName(set) : "") << " " << id;
  return out.str();
}

// The callable returns a result code, and the test accepts any value from 0 up, so S_FALSE passes
// as well as S_OK. Cases that expect an error turn exactly that error into S_OK and everything
// else into E_FAIL. An empty expected list is a real claim: the export must not reach the driver
// at all.
struct ExportCase {
  const char* name;
  std::function<long(void*)> call;
  Calls expected;
};

// Output room for every export.
struct Room {
  // Six, because the RGB component export fills six values at once; the other exports use the
  // first one to four.
  int i[6] = {};
  unsigned int u[2] = {};
  // Three, because the sampling phase range returns three bytes; the version exports use the first
  // two.
  unsigned char b[3] = {};
  unsigned long long q = 0;
  char serial[SERIAL_NUMBER_SIZE] = {};
  DEVICE_HARDWARE_INFO info{};
  ZQP_INFOFRAME frame{};
  // Shared by the AKSV, repeater mode and EDID cases, so it has to be large enough for the longest
  // of them. The 128-byte EDID write also takes its data from here.
  unsigned char bytes[REPEATER_MODE_RECORD_SIZE] = {};
  // The EDID read gets the address of this field, so its value may differ after a call. Cases that
  // need the full capacity set it again just before they call.
  int length = EDID_DATA_MAX;
};
// At namespace scope, so the lambdas reach it without capturing anything. It is not reset between
// cases or families, and the test checks calls rather than returned values, so no case may rely on
// what an earlier one left here.
Room room;

// A made-up handle value that is only non-null; nothing here creates, signals or waits on such an
// event.
void* const kEvent = reinterpret_cast<void*>(std::uintptr_t{0x5E});

// Device information: the same on every family that asks the driver's method sets.
std::vector<ExportCase> DeviceInformation() {
  const GUID& dev = METHODSETID_DEVICE;
  // The type is a positive number instead of a result code, hence the comparison, and it is
  // expected without any driver call. The version byte comes from a method of its own, so passing
  // null for it shortens the expected list from two calls to one.
  return {
      {"ZQP_GetDeviceType", [](void* h) { return ZQP_GetDeviceType(h) > 0 ? S_OK : E_FAIL; }, {}},
      {"ZQP_GetHardwareInfo", [](void* h) { return ZQP_GetHardwareInfo(h, &room.info); },
       Method(dev, KSMETHOD_DEVICE_HARDWARE_INFO)},
      {"ZQP_GetFirmwareVerInfo",
       [](void* h) { return ZQP_GetFirmwareVerInfo(h, &room.b[0], &room.u[0], &room.b[1]); },
       Method(dev, KSMETHOD_DEVICE_VERSION_INFO) + Method(dev, KSMETHOD_DEVICE_VERSION_BYTE)},
      {"ZQP_GetFirmwareVerInfo without a version byte",
       [](void* h) { return ZQP_GetFirmwareVerInfo(h, &room.b[0], &room.u[0], nullptr); },
       Method(dev, KSMETHOD_DEVICE_VERSION_INFO)},
      {"ZQP_GetFirmwareVerInfoEx",
       [](void* h) {
         // The extra output in u[1] costs no extra call: the expected list is the same as for the
         // shorter export.
         return ZQP_GetFirmwareVerInfoEx(h, &room.b[0], &room.u[0], &room.u[1], &room.b[1]);
       },
       Method(dev, KSMETHOD_DEVICE_VERSION_INFO) + Method(dev, KSMETHOD_DEVICE_VERSION_BYTE)},
      {"ZQP_GetSerialNo", [](void* h) { return ZQP_GetSerialNo(h, room.serial); },
       Method(dev, KSMETHOD_DEVICE_VERSION_INFO)},
      {"ZQP_GetFeatureData", [](void* h) { return ZQP_GetFeatureData(h, 1, &room.q); },
       Method(METHODSETID_FEATURE, KSMETHOD_FEATURE_DATA)},
  };
}

// Cases for the HD family. Property exports cost one guarded pair per property they touch, colour
// controls one unguarded call, and exports that depend on other state put those reads first.
std::vector<ExportCase> HdExports() {
  const GUID& p = PROPSETID_HD_CAPTURE;
  // The HDMI properties sit in a set of their own, so mixing up p and m changes the expected text
  // even where the ids agree.
  const GUID& m = PROPSETID_HDMI_CAPTURE;
  // The signal queries need only this pair. The signal format also reads the clip settings, which
  // makes four calls.
  const Calls status = Read(p, KSPROPERTY_HD_SIGNAL_STATUS);
  const Calls input = Read(p, KSPROPERTY_HD_INPUT_TYPE);  // the sampling controls' input check
  // Where an argument is refused decides what a refusal costs. Phase 40 is turned down only after
  // the input type was read, so that case expects two calls, while colour index 5, info frame kind
  // 6 and an EDID of 257 bytes expect none. Setting the sampling count reads the clip settings and
  // then writes them, six calls together with the input check.
  return {
      {"ZQP_IsSignalPresent", [](void* h) { return ZQP_IsSignalPresent(h); }, status},
      {"ZQP_GetSignalFormat",
       [](void* h) { return ZQP_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); },
       status + Read(p, KSPROPERTY_HD_CLIP_SETTINGS)},
      {"ZQPHD_IsAutoDetectInputType", [](void* h) { return ZQPHD_IsAutoDetectInputType(h); },
       Read(p, KSPROPERTY_HD_AUTO_DETECT_INPUT)},
      {"ZQPHD_SetAutoDetectInputType", [](void* h) { return ZQPHD_SetAutoDetectInputType(h, 1); },
       Write(p, KSPROPERTY_HD_AUTO_DETECT_INPUT)},
      {"ZQPHD_GetSupportedInputTypes",
       [](void* h) { return ZQPHD_GetSupportedInputTypes(h, &room.i[0]); },
       Read(p, KSPROPERTY_HD_INPUT_CAPS)},
      {"ZQPHD_GetInputType", [](void* h) { return ZQPHD_GetInputType(h, &room.i[0]); }, input},
      {"ZQPHD_SetInputType", [](void* h) { return ZQPHD_SetInputType(h, 1); },
       Write(p, KSPROPERTY_HD_INPUT_TYPE)},
      {"ZQPHD_IsSignalPresent", [](void* h) { return ZQPHD_IsSignalPresent(h); }, status},
      {"ZQPHD_IsSignalProgressive", [](void* h) { return ZQPHD_IsSignalProgressive(h); }, status},
      {"ZQPHD_IsSignalChanged", [](void* h) { return ZQPHD_IsSignalChanged(h); }, status},
      {"ZQPHD_GetSignalFormat",
       [](void* h) { return ZQPHD_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); },
       status + Read(p, KSPROPERTY_HD_CLIP_SETTINGS)},
      {"ZQPHD_GetDefClip",
       [](void* h) { return ZQPHD_GetDefClip(h, &room.i[0], &room.i[1], &room.i[2], &room.i[3]); },
       Read(p, KSPROPERTY_HD_DEFAULT_SETTINGS)},
      {"ZQPHD_GetClip",
       [](void* h) { return ZQPHD_GetClip(h, &room.i[0], &room.i[1], &room.i[2], &room.i[3]); },
       Read(p, KSPROPERTY_HD_CLIP_SETTINGS)},
      {"ZQPHD_SetClip", [](void* h) { return ZQPHD_SetClip(h, 16, 8, 1280, 720); },
       Write(p, KSPROPERTY_HD_CLIP_SETTINGS)},
      {"ZQPHD_GetSamplingPhaseRange",
       [](void* h) { return ZQPHD_GetSamplingPhaseRange(h, &room.b[0], &room.b[1], &room.b[2]); },
       input + Read(p, KSPROPERTY_HD_DEFAULT_SETTINGS)},
      {"ZQPHD_GetSamplingPhase", [](void* h) { return ZQPHD_GetSamplingPhase(h, &room.b[0]); },
       input + Read(p, KSPROPERTY_HD_SAMPLING_PHASE)},
      {"ZQPHD_SetSamplingPhase", [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 5); },
       input + Write(p, KSPROPERTY_HD_SAMPLING_PHASE)},
      {"ZQPHD_SetSamplingPhase out of range",
       [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 40) == E_INVALIDARG ? S_OK : E_FAIL; },
       input},
      {"ZQPHD_GetSamplingCountRange",
       [](void* h) { return ZQPHD_GetSamplingCountRange(h, &room.i[0], &room.i[1], &room.i[2]); },
       input + status + Read(p, KSPROPERTY_HD_SAMPLING_INFO)},
      {"ZQPHD_GetSamplingCount", [](void* h) { return ZQPHD_GetSamplingCount(h, &room.i[0]); },
       input + Read(p, KSPROPERTY_HD_CLIP_SETTINGS)},
      {"ZQPHD_SetSamplingCount", [](void* h) { return ZQPHD_SetSamplingCount(h, 2200); },
       input + Read(p, KSPROPERTY_HD_CLIP_SETTINGS) + Write(p, KSPROPERTY_HD_CLIP_SETTINGS)},
      {"ZQPHD_GetScaleType", [](void* h) { return ZQPHD_GetScaleType(h, &room.i[0]); },
       Read(p, KSPROPERTY_HD_SCALE_TYPE)},
      {"ZQPHD_SetScaleType", [](void* h) { return ZQPHD_SetScaleType(h, 1); },
       Write(p, KSPROPERTY_HD_SCALE_TYPE)},
      {"ZQPHD_GetDeinterlaceType", [](void* h) { return ZQPHD_GetDeinterlaceType(h, &room.i[0]); },
       Read(p, KSPROPERTY_HD_DEINTERLACE_TYPE)},
      {"ZQPHD_SetDeinterlaceType", [](void* h) { return ZQPHD_SetDeinterlaceType(h, 1); },
       Write(p, KSPROPERTY_HD_DEINTERLACE_TYPE)},
      {"ZQPHD_GetFlipMode", [](void* h) { return ZQPHD_GetFlipMode(h, &room.i[0], &room.i[1]); },
       Read(p, KSPROPERTY_HD_FLIP_MODE)},
      {"ZQPHD_SetFlipMode", [](void* h) { return ZQPHD_SetFlipMode(h, 1, 0); },
       Write(p, KSPROPERTY_HD_FLIP_MODE)},
      {"ZQPHD_GetVideoProcParamRange",
       [](void* h) {
         // Index 1 maps to the contrast property in the range, get and set cases alike, each with
         // a single call and no support query.
         return ZQPHD_GetVideoProcParamRange(h, 1, &room.i[0], &room.i[1], &room.i[2]);
       },
       ProcAmp(CallKind::ProcAmpGetRange, VideoProcAmp_Contrast)},
      {"ZQPHD_GetVideoProcParam", [](void* h) { return ZQPHD_GetVideoProcParam(h, 1, &room.i[0]); },
       ProcAmp(CallKind::ProcAmpGet, VideoProcAmp_Contrast)},
      {"ZQPHD_SetVideoProcParam", [](void* h) { return ZQPHD_SetVideoProcParam(h, 1, 100); },
       ProcAmp(CallKind::ProcAmpSet, VideoProcAmp_Contrast)},
      {"ZQPHD_SetVideoProcParam unknown index",
       [](void* h) { return ZQPHD_SetVideoProcParam(h, 5, 0) == E_INVALIDARG ? S_OK : E_FAIL; },
       {}},
      {"ZQPHD_GetRGBComponentProcParam",
       [](void* h) {
         int* v = room.i;
         return ZQPHD_GetRGBComponentProcParam(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
       },
       Read(p, KSPROPERTY_HD_RGB_COMPONENT_PROC)},
      {"ZQPHD_SetRGBComponentProcParam",
       [](void* h) { return ZQPHD_SetRGBComponentProcParam(h, 1, 2, 3, 4, 5, 6); },
       Write(p, KSPROPERTY_HD_RGB_COMPONENT_PROC)},
      {"ZQPHD_IsHDMIPropertySupported", [](void* h) { return ZQPHD_IsHDMIPropertySupported(h); },
       Read(m, KSPROPERTY_HDMI_SUPPORT)},
      {"ZQPHD_GetHDMIInfoFrame", [](void* h) { return ZQPHD_GetHDMIInfoFrame(h, 1, &room.frame); },
       Read(m, 5)},
      {"ZQPHD_GetHDMIInfoFrame unknown kind",
       [](void* h) {
         // Only E_INVALIDARG counts as the right refusal, and it must come before the support
         // query, since the expected list is empty.
         return ZQPHD_GetHDMIInfoFrame(h, 6, &room.frame) == E_INVALIDARG ? S_OK : E_FAIL;
       },
       {}},
      {"ZQPHD_GetAKSV", [](void* h) { return ZQPHD_GetAKSV(h, room.bytes); },
       Read(m, KSPROPERTY_HDMI_AKSV)},
      {"ZQPHD_SetRepeaterMode", [](void* h) { return ZQPHD_SetRepeaterMode(h, room.bytes); },
       Write(m, KSPROPERTY_HDMI_REPEATER_MODE)},
      {"ZQPHD_SetEDID", [](void* h) { return ZQPHD_SetEDID(h, room.bytes, 128); },
       Write(m, KSPROPERTY_HDMI_EDID)},
      {"ZQPHD_SetEDID too long",
       [](void* h) { return ZQPHD_SetEDID(h, room.bytes, 257) == E_INVALIDARG ? S_OK : E_FAIL; },
       {}},
      {"ZQPHD_GetEDID size query", [](void* h) { return ZQPHD_GetEDID(h, nullptr, &room.length); },
       Read(m, KSPROPERTY_HDMI_EDID)},
      {"ZQPHD_GetEDID",
       [](void* h) {
         // Reset to full capacity here, because the size query case passes the same variable and
         // may leave another value in it. The case then does not depend on the order of the table.
         // Both EDID reads cost one guarded pair, with or without a buffer.
         room.length = EDID_DATA_MAX;
         return ZQPHD_GetEDID(h, room.bytes, &room.length);
       },
       Read(m, KSPROPERTY_HDMI_EDID)},
      {"ZQPHD_EnableEventNotify", [](void* h) { return ZQPHD_EnableEventNotify(h, 1, kEvent); },
       Event(1)},
      {"ZQPHD_GetHDCPStatus", [](void* h) { return ZQPHD_GetHDCPStatus(h, &room.i[0]); },
       Read(m, KSPROPERTY_HDMI_HDCP_STATUS)},
      {"ZQPHD_SetHDCPContent", [](void* h) { return ZQPHD_SetHDCPContent(h, 1); },
       Write(m, KSPROPERTY_HDMI_HDCP_CONTENT)},
      {"ZQPHD_GetHDCPContent", [](void* h) { return ZQPHD_GetHDCPContent(h, &room.i[0]); },
       Read(m, KSPROPERTY_HDMI_HDCP_CONTENT)},
  };
}

// Cases for the CVBS family, which answers the ZQP and ZQPHD signal exports as well as its own.
// Unlike HD, the signal format needs no clip read, and the progressive query makes no driver call.
std::vector<ExportCase> CvbsExports() {
  const GUID& p = PROPSETID_CVBS_CAPTURE;
  // Also read ahead of both clip exports, so getting or setting a clip costs four calls.
  const Calls status = Read(p, KSPROPERTY_CVBS_SIGNAL_STATUS);
  // The refused clip 1, 0, 512, 320 expects no call at all, so its arguments have to be checked
  // before the status read that a valid clip needs. Moving that check behind the read would add
  // two entries and fail the case.
  return {
      {"ZQP_IsSignalPresent", [](void* h) { return ZQP_IsSignalPresent(h); }, status},
      {"ZQP_GetSignalFormat",
       [](void* h) { return ZQP_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); }, status},
      {"ZQPHD_IsSignalPresent", [](void* h) { return ZQPHD_IsSignalPresent(h); }, status},
      {"ZQPHD_IsSignalProgressive", [](void* h) { return ZQPHD_IsSignalProgressive(h); }, {}},
      {"ZQPHD_IsSignalChanged", [](void* h) { return ZQPHD_IsSignalChanged(h); }, status},
      {"ZQPHD_GetSignalFormat",
       [](void* h) { return ZQPHD_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); },
       status},
      {"ZQPCVBS_IsSignalPresent", [](void* h) { return ZQPCVBS_IsSignalPresent(h); }, status},
      {"ZQPCVBS_IsSignalChanged", [](void* h) { return ZQPCVBS_IsSignalChanged(h); }, status},
      {"ZQPCVBS_GetSignalFormat",
       [](void* h) { return ZQPCVBS_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); },
       status},
      {"ZQPCVBS_IsSquarePixelMode", [](void* h) { return ZQPCVBS_IsSquarePixelMode(h); },
       Read(p, KSPROPERTY_CVBS_SQUARE_PIXEL_MODE)},
      {"ZQPCVBS_SetSquarePixelMode", [](void* h) { return ZQPCVBS_SetSquarePixelMode(h, 1); },
       Write(p, KSPROPERTY_CVBS_SQUARE_PIXEL_MODE)},
      {"ZQPCVBS_GetClip",
       [](void* h) { return ZQPCVBS_GetClip(h, &room.i[0], &room.i[1], &room.i[2], &room.i[3]); },
       status + Read(p, KSPROPERTY_CVBS_CLIP)},
      {"ZQPCVBS_SetClip", [](void* h) { return ZQPCVBS_SetClip(h, 8, 16, 704, 544); },
       status + Write(p, KSPROPERTY_CVBS_CLIP)},
      {"ZQPCVBS_SetClip refused",
       [](void* h) { return ZQPCVBS_SetClip(h, 1, 0, 512, 320) == E_INVALIDARG ? S_OK : E_FAIL; },
       {}},
      {"ZQPCVBS_GetScaleType", [](void* h) { return ZQPCVBS_GetScaleType(h, &room.i[0]); },
       Read(p, KSPROPERTY_CVBS_SCALE_TYPE)},
      {"ZQPCVBS_SetScaleType", [](void* h) { return ZQPCVBS_SetScaleType(h, 1); },
       Write(p, KSPROPERTY_CVBS_SCALE_TYPE)},
      {"ZQPCVBS_GetDeinterlaceType",
       [](void* h) { return ZQPCVBS_GetDeinterlaceType(h, &room.i[0]); },
       Read(p, KSPROPERTY_CVBS_DEINTERLACE_TYPE)},
      {"ZQPCVBS_SetDeinterlaceType", [](void* h) { return ZQPCVBS_SetDeinterlaceType(h, 1); },
       Write(p, KSPROPERTY_CVBS_DEINTERLACE_TYPE)},
      {"ZQPCVBS_GetVideoProcParamRange",
       [](void* h) {
         // Index 3 maps to saturation here, and index 4 is already unknown and refused without a
         // call.
         return ZQPCVBS_GetVideoProcParamRange(h, 3, &room.i[0], &room.i[1], &room.i[2]);
       },
       ProcAmp(CallKind::ProcAmpGetRange, VideoProcAmp_Saturation)},
      {"ZQPCVBS_GetVideoProcParam",
       [](void* h) { return ZQPCVBS_GetVideoProcParam(h, 3, &room.i[0]); },
       ProcAmp(CallKind::ProcAmpGet, VideoProcAmp_Saturation)},
      {"ZQPCVBS_SetVideoProcParam", [](void* h) { return ZQPCVBS_SetVideoProcParam(h, 3, 100); },
       ProcAmp(CallKind::ProcAmpSet, VideoProcAmp_Saturation)},
      {"ZQPCVBS_SetVideoProcParam unknown index",
       [](void* h) { return ZQPCVBS_SetVideoProcParam(h, 4, 0) == E_INVALIDARG ? S_OK : E_FAIL; },
       {}},
  };
}

// Cases for the family with the private interface. It does not take the shared device information
// cases, because name, version and serial number come from that interface here, and feature data
// is refused without a call.
std::vector<ExportCase> ZalExports() {
  // Needed only for the version byte, which this family still fetches through the driver's method
  // set.
  const GUID& dev = METHODSETID_DEVICE;
  // Needed only for the HDCP cases, which go through guarded property access rather than the
  // private interface.
  const GUID& m = PROPSETID_HDMI_CAPTURE;
  using namespace sim;
  // One call, where the HD and CVBS families need a support query and a read. The signal format
  // and default clip read the input timing before it, and the order is part of the expectation.
  const Calls status = Zal({kZalGetVideoSignalStatus});
  // The sampling controls' checks: the input type, then a valid input timing.
  const Calls check = Zal({kZalGetInputSource, kZalGetInputTiming});
  // Follows check in both sampling range cases, so each of those expects four calls.
  const Calls defaults = Zal({kZalGetPhase, kZalGetTimingDetail});
  const Calls settings = Zal({kZalGetProcessingSettings});
  // Clip, scale type and deinterlace type share one block of settings, so a setter reads the block
  // before it writes it. A refused deinterlace type 2 stops between the two steps and therefore
  // expects settings alone.
  const Calls writeBack = Zal({kZalGetProcessingSettings, kZalSetProcessingSettings});
  // The count is asked before the list. Choosing an input runs through both first: type 1 goes on
  // to the set call, while type 3 is not offered and ends after these two.
  const Calls sources = Zal({kZalGetInputSourceCount, kZalGetInputSources});
  // Several cases differ by one step. A manual phase sets the automatic mode and then the phase,
  // an automatic one stops after the mode. A sampling count of 2300 adds a timing write, while
  // 2200, the unchanged count, ends after check. Flip mode and RGB components succeed without any
  // driver call.
  return {
      {"ZQP_GetDeviceType", [](void* h) { return ZQP_GetDeviceType(h) > 0 ? S_OK : E_FAIL; }, {}},
      {"ZQP_GetHardwareInfo", [](void* h) { return ZQP_GetHardwareInfo(h, &room.info); },
       Zal({kZalGetDeviceName})},
      {"ZQP_GetFirmwareVerInfo",
       [](void* h) { return ZQP_GetFirmwareVerInfo(h, &room.b[0], &room.u[0], &room.b[1]); },
       Zal({kZalGetDeviceInfo}) + Method(dev, KSMETHOD_DEVICE_VERSION_BYTE)},
      {"ZQP_GetFirmwareVerInfoEx",
       [](void* h) {
         // Both version exports expect one device information call followed by the version byte
         // method, whatever the number of outputs.
         return ZQP_GetFirmwareVerInfoEx(h, &room.b[0], &room.u[0], &room.u[1], &room.b[1]);
       },
       Zal({kZalGetDeviceInfo}) + Method(dev, KSMETHOD_DEVICE_VERSION_BYTE)},
      {"ZQP_GetSerialNo", [](void* h) { return ZQP_GetSerialNo(h, room.serial); },
       Zal({kZalGetDeviceInfo})},
      {"ZQP_GetFeatureData refused",
       [](void* h) { return ZQP_GetFeatureData(h, 1, &room.q) == E_FAIL ? S_OK : E_FAIL; },
       {}},
      {"ZQP_IsSignalPresent", [](void* h) { return ZQP_IsSignalPresent(h); }, status},
      {"ZQP_GetSignalFormat",
       [](void* h) { return ZQP_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); },
       Zal({kZalGetInputTiming}) + status},
      {"ZQPHD_IsAutoDetectInputType", [](void* h) { return ZQPHD_IsAutoDetectInputType(h); },
       Zal({kZalGetAutoInputDetection})},
      {"ZQPHD_SetAutoDetectInputType", [](void* h) { return ZQPHD_SetAutoDetectInputType(h, 1); },
       Zal({kZalSetAutoInputDetection})},
      {"ZQPHD_GetSupportedInputTypes",
       [](void* h) { return ZQPHD_GetSupportedInputTypes(h, &room.i[0]); }, sources},
      {"ZQPHD_GetInputType", [](void* h) { return ZQPHD_GetInputType(h, &room.i[0]); },
       Zal({kZalGetInputSource})},
      {"ZQPHD_SetInputType", [](void* h) { return ZQPHD_SetInputType(h, 1); },
       sources + Zal({kZalSetInputSource})},
      {"ZQPHD_SetInputType not offered",
       [](void* h) { return ZQPHD_SetInputType(h, 3) == E_FAIL ? S_OK : E_FAIL; }, sources},
      {"ZQPHD_IsSignalPresent", [](void* h) { return ZQPHD_IsSignalPresent(h); }, status},
      {"ZQPHD_IsSignalProgressive", [](void* h) { return ZQPHD_IsSignalProgressive(h); }, status},
      {"ZQPHD_IsSignalChanged", [](void* h) { return ZQPHD_IsSignalChanged(h); }, status},
      {"ZQPHD_GetSignalFormat",
       [](void* h) { return ZQPHD_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); },
       Zal({kZalGetInputTiming}) + status},
      {"ZQPHD_GetDefClip",
       [](void* h) { return ZQPHD_GetDefClip(h, &room.i[0], &room.i[1], &room.i[2], &room.i[3]); },
       Zal({kZalGetInputTiming}) + status},
      {"ZQPHD_GetClip",
       [](void* h) { return ZQPHD_GetClip(h, &room.i[0], &room.i[1], &room.i[2], &room.i[3]); },
       settings},
      {"ZQPHD_SetClip", [](void* h) { return ZQPHD_SetClip(h, 8, 4, 1904, 1072); }, writeBack},
      {"ZQPHD_GetSamplingPhaseRange",
       [](void* h) { return ZQPHD_GetSamplingPhaseRange(h, &room.b[0], &room.b[1], &room.b[2]); },
       check + defaults},
      {"ZQPHD_GetSamplingPhase", [](void* h) { return ZQPHD_GetSamplingPhase(h, &room.b[0]); },
       check + Zal({kZalGetPhase})},
      {"ZQPHD_SetSamplingPhase", [](void* h) { return ZQPHD_SetSamplingPhase(h, 0, 5); },
       check + Zal({kZalSetAutoPhase, kZalSetPhase})},
      {"ZQPHD_SetSamplingPhase automatic", [](void* h) { return ZQPHD_SetSamplingPhase(h, 1, 5); },
       check + Zal({kZalSetAutoPhase})},
      {"ZQPHD_GetSamplingCountRange",
       [](void* h) { return ZQPHD_GetSamplingCountRange(h, &room.i[0], &room.i[1], &room.i[2]); },
       check + defaults},
      {"ZQPHD_GetSamplingCount", [](void* h) { return ZQPHD_GetSamplingCount(h, &room.i[0]); },
       check + status},
      {"ZQPHD_SetSamplingCount", [](void* h) { return ZQPHD_SetSamplingCount(h, 2300); },
       check + Zal({kZalSetTiming})},
      {"ZQPHD_SetSamplingCount unchanged", [](void* h) { return ZQPHD_SetSamplingCount(h, 2200); },
       check},
      {"ZQPHD_GetScaleType", [](void* h) { return ZQPHD_GetScaleType(h, &room.i[0]); }, settings},
      {"ZQPHD_SetScaleType", [](void* h) { return ZQPHD_SetScaleType(h, 1); }, writeBack},
      {"ZQPHD_GetDeinterlaceType", [](void* h) { return ZQPHD_GetDeinterlaceType(h, &room.i[0]); },
       settings},
      {"ZQPHD_SetDeinterlaceType", [](void* h) { return ZQPHD_SetDeinterlaceType(h, 3); },
       writeBack},
      {"ZQPHD_SetDeinterlaceType refused",
       [](void* h) { return ZQPHD_SetDeinterlaceType(h, 2) == E_FAIL ? S_OK : E_FAIL; }, settings},
      {"ZQPHD_GetFlipMode",
       [](void* h) { return ZQPHD_GetFlipMode(h, &room.i[0], &room.i[1]); },
       {}},
      {"ZQPHD_SetFlipMode", [](void* h) { return ZQPHD_SetFlipMode(h, 0, 0); }, {}},
      {"ZQPHD_GetRGBComponentProcParam",
       [](void* h) {
         // The get succeeds with an empty expected list, so the six values must be supplied
         // without asking the driver.
         int* v = room.i;
         return ZQPHD_GetRGBComponentProcParam(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
       },
       {}},
      {"ZQPHD_SetRGBComponentProcParam",
       [](void* h) { return ZQPHD_SetRGBComponentProcParam(h, 0, 0, 0, 0, 0, 0); },
       {}},
      {"ZQPHD_GetVideoProcParam", [](void* h) { return ZQPHD_GetVideoProcParam(h, 1, &room.i[0]); },
       ProcAmp(CallKind::ProcAmpGet, VideoProcAmp_Contrast)},
      {"ZQPHD_IsHDMIPropertySupported", [](void* h) { return ZQPHD_IsHDMIPropertySupported(h); },
       Zal({kZalGetHDMIState})},
      {"ZQPHD_GetHDMIInfoFrame", [](void* h) { return ZQPHD_GetHDMIInfoFrame(h, 1, &room.frame); },
       Zal({kZalGetInfoFramePacket})},
      {"ZQPHD_GetAKSV not offered",
       [](void* h) { return ZQPHD_GetAKSV(h, room.bytes) == E_NOTIMPL ? S_OK : E_FAIL; },
       {}},
      {"ZQPHD_SetEDID", [](void* h) { return ZQPHD_SetEDID(h, room.bytes, 128); },
       Zal({kZalWriteEDID})},
      {"ZQPHD_GetEDID",
       [](void* h) {
         // The length goes in as the buffer's capacity, so it is restored before the call. The
         // read is a single call here, with no support query.
         room.length = EDID_DATA_MAX;
         return ZQPHD_GetEDID(h, room.bytes, &room.length);
       },
       Zal({kZalReadEDID})},
      {"ZQPHD_EnableEventNotify", [](void* h) { return ZQPHD_EnableEventNotify(h, 1, kEvent); },
       Zal({kZalRegisterNotification})},
      {"ZQPHD_GetHDCPStatus", [](void* h) { return ZQPHD_GetHDCPStatus(h, &room.i[0]); },
       Read(m, KSPROPERTY_HDMI_HDCP_STATUS)},
      {"ZQPHD_SetHDCPContent", [](void* h) { return ZQPHD_SetHDCPContent(h, 1); },
       Write(m, KSPROPERTY_HDMI_HDCP_CONTENT)},
  };
}

// Cases for the USB family, which splits its work: hardware info, version byte and feature data
// use the driver's method sets, while serial number and signal state use the HID services. No case
// mixes the two.
std::vector<ExportCase> UsbExports() {
  const GUID& dev = METHODSETID_DEVICE;
  using sim::HidCall;
  // One signal query takes two input reports, 0x11 and then 0x12, so the progressive, changed and
  // format exports each expect both, in this order.
  const Calls status = Hid(HidCall::GetInputReport, 0x11) + Hid(HidCall::GetInputReport, 0x12);
  // The scale, deinterlace and flip setters must succeed while making no call to the driver or to
  // the HID services.
  return {
      {"ZQP_GetDeviceType", [](void* h) { return ZQP_GetDeviceType(h) > 0 ? S_OK : E_FAIL; }, {}},
      {"ZQP_GetHardwareInfo", [](void* h) { return ZQP_GetHardwareInfo(h, &room.info); },
       Method(dev, KSMETHOD_DEVICE_HARDWARE_INFO)},
      {"ZQP_GetFirmwareVerInfo refused",
       [](void* h) {
         // Asking for the version number is refused before anything is called, even though the
         // version byte was requested too. With null for the first two outputs, as in the next
         // case, the byte alone is fetched by one method call.
         return ZQP_GetFirmwareVerInfo(h, &room.b[0], &room.u[0], &room.b[1]) == E_FAIL ? S_OK
                                                                                        : E_FAIL;
       },
       {}},
      {"ZQP_GetFirmwareVerInfo version byte only",
       [](void* h) { return ZQP_GetFirmwareVerInfo(h, nullptr, nullptr, &room.b[1]); },
       Method(dev, KSMETHOD_DEVICE_VERSION_BYTE)},
      {"ZQP_GetSerialNo", [](void* h) { return ZQP_GetSerialNo(h, room.serial); },
       Hid(HidCall::GetSerialNumberString)},
      {"ZQP_GetFeatureData", [](void* h) { return ZQP_GetFeatureData(h, 1, &room.q); },
       Method(METHODSETID_FEATURE, KSMETHOD_FEATURE_DATA)},
      {"ZQP_IsSignalPresent", [](void* h) { return ZQP_IsSignalPresent(h); }, status},
      {"ZQP_GetSignalFormat",
       [](void* h) { return ZQP_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); }, status},
      {"ZQPHD_IsSignalPresent", [](void* h) { return ZQPHD_IsSignalPresent(h); }, status},
      {"ZQPHD_IsSignalProgressive", [](void* h) { return ZQPHD_IsSignalProgressive(h); }, status},
      {"ZQPHD_IsSignalChanged", [](void* h) { return ZQPHD_IsSignalChanged(h); }, status},
      {"ZQPHD_GetSignalFormat",
       [](void* h) { return ZQPHD_GetSignalFormat(h, &room.i[0], &room.i[1], &room.i[2]); },
       status},
      {"ZQPHD_SetScaleType", [](void* h) { return ZQPHD_SetScaleType(h, 1); }, {}},
      {"ZQPHD_SetDeinterlaceType", [](void* h) { return ZQPHD_SetDeinterlaceType(h, 1); }, {}},
      {"ZQPHD_SetFlipMode", [](void* h) { return ZQPHD_SetFlipMode(h, 1, 0); }, {}},
      {"ZQP_BackupFirmware refused",
       [](void* h) {
         // This refusal comes after the version byte was read, so one method call is expected and
         // nothing beyond it.
         return ZQP_BackupFirmware(h, "unused.zfb", nullptr, nullptr) == E_FAIL ? S_OK : E_FAIL;
       },
       Method(dev, KSMETHOD_DEVICE_VERSION_BYTE)},
  };
}

// The counterpart for case lists of the operator that joins calls; the element type selects
// between them. The left list is a copy, so the temporary returned by a builder is extended
// directly.
std::vector<ExportCase> operator+(std::vector<ExportCase> a, const std::vector<ExportCase>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The export cases of each family; a family the table does not name yet has none.
std::vector<ExportCase> CasesOf(int type) {
  // CVBS and HD put the shared device information in front of their own cases, while the other two
  // families bring their own versions of it.
  switch (type) {
    case DEVICE_TYPE_CVBS:
      return DeviceInformation() + CvbsExports();
    case DEVICE_TYPE_HD:
      return DeviceInformation() + HdExports();
    case DEVICE_TYPE_ZAL:
      return ZalExports();
    case DEVICE_TYPE_HID:
      return UsbExports();
    // An empty list makes the test fail at its first assertion, so a new family cannot pass
    // without cases.
    default:
      return {};
  }
}

// Parameterised by family: the type selects the cases, and make builds the simulated device they
// run on.
class CallsPerExport : public ::testing::TestWithParam<Family> {};

// Runs every case of one family on a device of its own, then compares the journal with the
// expected calls as text. State set by one export, such as a new input type, cannot change what
// the next one does.
TEST_P(CallsPerExport, EachExportMakesExactlyItsDriverCalls) {
  const auto cases = CasesOf(GetParam().type);
  // Without this check, a family with no cases would run the loop zero times and pass.
  ASSERT_FALSE(cases.empty());
  for (const ExportCase& c : cases) {
    // All cases share one test body, so this puts the name of the export into each failure
    // message.
    SCOPED_TRACE(c.name);
    auto rig = GetParam().make();
    // Declared after the rig and therefore destroyed before it, so the device still exists when
    // the handle goes away. Keep the two in this order.
    Handle h = rig->Open();
    ASSERT_NE(nullptr, h.get());
    sim::SimFilter& filter = rig->Filter();
    // Cleared after Open, so that calls made while opening do not count against the export.
    filter.ClearJournal();
    // Families without HID services have no bus, so the pointer is checked here and again before
    // reading its journal.
    if (rig->Bus() != nullptr) rig->Bus()->ClearJournal();
    const long hr = c.call(h);
    // Does not stop the case: the call lists are still compared, which helps to show how far a
    // failing export got.
    EXPECT_GE(hr, 0) << "the export fails: " << HrText(hr);
    std::vector<std::string> made;
    for (const sim::Call& call : filter.Journal()) {
      // Interface requests are not part of what an export is expected to do, so they are dropped
      // here and must not appear in an expected list.
      if (call.kind != CallKind::QueryInterface)
        made.push_back(Describe(call.kind, call.set, call.id));
    }
    // The two journals are separate, so HID calls are appended after the driver calls, and the
    // order between the two kinds is not seen. A case that used both would have to list its driver
    // calls first.
    if (rig->Bus() != nullptr) {  // the HID services, which only the USB family uses
      for (const sim::HidCallRecord& call : rig->Bus()->Journal()) {
        // Packs service and report the same way as Hid, so that both sides give the same text.
        made.push_back(
            Describe(CallKind::Hid, GUID{}, static_cast<ULONG>(call.call) << 8 | call.reportId));
      }
    }
    std::vector<std::string> expected;
    for (const Expected& e : c.expected)
      expected.push_back(Describe(e.kind, e.set, e.id));
    // Equal only if length, order and content agree, so a missing, repeated, extra or swapped call
    // fails, and both lists are printed.
    EXPECT_EQ(expected, made);
  }
}

// Gives each family a test of its own, named by FamilyName, so a failure in one does not hide the
// results of the others.
INSTANTIATE_TEST_SUITE_P(AllFamilies, CallsPerExport, ::testing::ValuesIn(Families()), FamilyName);

}  // namespace
}  // namespace zqp::test
