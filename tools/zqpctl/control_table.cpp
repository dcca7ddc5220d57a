#include "control_table.h"

#include "control_kinds.h"
#include "devices.h"
#include "errors.h"
#include "parse.h"

namespace zqpctl {

const std::vector<Control>& Controls() {
  static constexpr const char* kNeedsAnalog =
      "sampling needs input type 1 (the analog input) and a signal with a timing";
  static const std::vector<Control> controls = {
      // Input and detection.
      OfferedInput("input", 0x0101, kHdFamilies, InputTypes,
                   ZQPCTL_EXPORT(ZQPHD_GetSupportedInputTypes),
                   {ZQPCTL_EXPORT(ZQPHD_GetInputType), ZQPCTL_EXPORT(ZQPHD_SetInputType)},
                   "input type; inputs= lists the types the device has"),
      Flag("auto_input", 0x0102, kHdFamilies, ZQPCTL_EXPORT(ZQPHD_IsAutoDetectInputType),
           ZQPCTL_EXPORT(ZQPHD_SetAutoDetectInputType), "automatic input detection"),

      // Processing.
      Rect("clip", 0x0201, kVideoFamilies,
           {{ZQPCTL_EXPORT(ZQPCVBS_GetClip), ZQPCTL_EXPORT(ZQPCVBS_SetClip)},
            {ZQPCTL_EXPORT(ZQPHD_GetClip), ZQPCTL_EXPORT(ZQPHD_SetClip)}},
           ZQPCTL_EXPORT(ZQPHD_GetDefClip), "clip rectangle (HD and Zal: with the default clip)"),
      Phase("sampling_phase", 0x0202, kHdFamilies,
            {ZQPCTL_EXPORT(ZQPHD_GetSamplingPhaseRange), ZQPCTL_EXPORT(ZQPHD_GetSamplingPhase),
             ZQPCTL_EXPORT(ZQPHD_SetSamplingPhase)},
            "sampling phase (input type 1 only); 255 reads as auto")
          .InactiveWhen(kNeedsAnalog),
      Range("sampling_count", 0x0203, kHdFamilies, "COUNT",
            {ZQPCTL_EXPORT(ZQPHD_GetSamplingCountRange), ZQPCTL_EXPORT(ZQPHD_GetSamplingCount),
             ZQPCTL_EXPORT(ZQPHD_SetSamplingCount)},
            "samples per line (input type 1 only)")
          .InactiveWhen(kNeedsAnalog),
      Mode("scale", 0x0204, kVideoFamilies, ScaleTypes,
           {{ZQPCTL_EXPORT(ZQPCVBS_GetScaleType), ZQPCTL_EXPORT(ZQPCVBS_SetScaleType)},
            {ZQPCTL_EXPORT(ZQPHD_GetScaleType), ZQPCTL_EXPORT(ZQPHD_SetScaleType)}},
           "scale type: full, half, quarter"),
      Mode("deinterlace", 0x0205, kVideoFamilies, DeinterlaceTypes,
           {{ZQPCTL_EXPORT(ZQPCVBS_GetDeinterlaceType), ZQPCTL_EXPORT(ZQPCVBS_SetDeinterlaceType)},
            {ZQPCTL_EXPORT(ZQPHD_GetDeinterlaceType), ZQPCTL_EXPORT(ZQPHD_SetDeinterlaceType)}},
           "deinterlace type: weave, bob, blend, adaptive, top"),
      // The Zal card takes nothing but zeros for flip and RGB (E_NOTIMPL).
      Switches("flip", 0x0206, kHdFamilies, FlipModes(),
               {ZQPCTL_EXPORT(ZQPHD_GetFlipMode), ZQPCTL_EXPORT(ZQPHD_SetFlipMode)},
               "mirrored, upside down: two switches, or none|mirrored|upside_down|rotated")
          .ReadOnlyOn(kZal),
      Flag("square_pixel", 0x0207, kCvbs, ZQPCTL_EXPORT(ZQPCVBS_IsSquarePixelMode),
           ZQPCTL_EXPORT(ZQPCVBS_SetSquarePixelMode), "square-pixel sampling"),
      SixInts("rgb", 0x0208, kHdFamilies, "C1A C1B C2A C2B C3A C3B",
              {ZQPCTL_EXPORT(ZQPHD_GetRGBComponentProcParam),
               ZQPCTL_EXPORT(ZQPHD_SetRGBComponentProcParam)},
              "RGB component values, two per component")
          .ReadOnlyOn(kZal),

      // Colour, by the index in the video processing exports' numbering; the
      // CVBS card has the first four.
      Colour("brightness", 0x0301, kVideoFamilies, 0, "brightness"),
      Colour("contrast", 0x0302, kVideoFamilies, 1, "contrast"),
      Colour("hue", 0x0303, kVideoFamilies, 2, "hue"),
      Colour("saturation", 0x0304, kVideoFamilies, 3, "saturation"),
      Colour("color_enable", 0x0305, kHdFamilies, 4, "colour enable"),

      // HDMI. The Zal card answers AKSV and repeater mode with E_NOTIMPL.
      Presence("hdmi", 0x0401, kHdFamilies, ZQPCTL_EXPORT(ZQPHD_IsHDMIPropertySupported),
               "whether the device answers the HDMI property set"),
      Bytes("aksv", 0x0402, kHd, AKSV_SIZE, ZQPCTL_EXPORT(ZQPHD_GetAKSV), "the source's HDCP AKSV"),
      Status("hdcp_status", 0x0403, kHdFamilies, HdcpStates, ZQPCTL_EXPORT(ZQPHD_GetHDCPStatus),
             "HDCP status: none, hdcp1, hdcp2"),
      Choice("hdcp_content", 0x0404, kHdFamilies, HdcpContentTypes,
             {ZQPCTL_EXPORT(ZQPHD_GetHDCPContent), ZQPCTL_EXPORT(ZQPHD_SetHDCPContent)},
             "HDCP content type: type0, type1"),
      RecordFile("repeater_mode", 0x0405, kHd, "a repeater-mode record", REPEATER_MODE_RECORD_SIZE,
                 ZQPCTL_EXPORT(ZQPHD_SetRepeaterMode),
                 "sends a 647-byte repeater-mode record from FILE"),
  };
  return controls;
}

bool Has(const Control& c, int family) {
  return family > 0 && family < 32 && ((c.families >> family) & 1u) != 0;
}

bool Writable(const Control& c, int family) {
  return c.write && (family <= 0 || family >= 32 || ((c.readOnlyOn >> family) & 1u) == 0);
}

const char* Access(const Control& c, int family) {
  if (!c.read) return "write-only";
  return Writable(c, family) ? "read-write" : "read-only";
}

const Control* FindControl(const std::string& name) {
  for (const Control& c : Controls()) {
    if (name == c.name) return &c;
  }
  try {
    const long long id = ParseInteger(name, 0, 0xFFFF);
    for (const Control& c : Controls()) {
      if (c.id == static_cast<unsigned>(id)) return &c;
    }
  } catch (const ToolError&) {
    // not an id either
  }
  return nullptr;
}

const Control& ControlNamed(const std::string& name) {
  if (const Control* c = FindControl(name)) return *c;
  throw ToolError(kExitUsage, "unknown control " + name + " (zqpctl help get lists them)");
}

const Control& ControlFor(const std::string& name, int family) {
  const Control& c = ControlNamed(name);
  if (!Has(c, family)) {
    throw ToolError(kExitFailed,
                    std::string("the ") + FamilyName(family) + " family has no control " + c.name);
  }
  return c;
}

}  // namespace zqpctl
