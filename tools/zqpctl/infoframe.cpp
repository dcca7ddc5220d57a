// zqpctl infoframe: the InfoFrames the HDMI source sends, each decoded into
// its header fields, validity, payload bytes and, for the common types (AVI,
// audio, vendor-specific, source product description, HDR static metadata,
// MPEG source), its named fields.
//
// The user names a frame by its type (avi, audio, ... or the type code
// 0x82, ...); the library's InfoFrame kinds 1 to 5 mean other types on HD and
// Zal cards, so each family has its own map from type to kind.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <ostream>

#include "errors.h"
#include "parse.h"
#include "report.h"
#include "tool.h"
#include "zqp.h"

namespace zqpctl {
namespace {

constexpr std::size_t kMaxPayload = 31;  // the length field has five bits

// The rows serve as identities too: ShowFrame compares their addresses, so a FrameType passed
// around should be a reference into kFrameTypes, not a copy.
struct FrameType {
  // The word accepted on the command line and the "frame" value in JSON; it is matched exactly, in
  // lower case.
  const char* token;
  unsigned type;  // the InfoFrame type code
  const char* name;
};

// In the order a listing shows them.
constexpr FrameType kFrameTypes[] = {
    {"avi", 0x82, "AVI"},
    {"audio", 0x84, "Audio"},
    {"spd", 0x83, "Source Product Description"},
    {"vendor", 0x81, "Vendor-Specific"},
    {"hdr", 0x87, "HDR Static Metadata (Dynamic Range and Mastering)"},
    {"mpeg", 0x85, "MPEG Source"},
};

// Returns a pointer into the static table, or null for a code with no row. It serves codes typed
// by the user as well as codes received from the source.
const FrameType* TypeOf(unsigned type) {
  for (const FrameType& t : kFrameTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

// The library's kind for each frame type, by family (0: the family has none).
int KindOf(int family, unsigned type) {
  // HD cards: kinds 1 to 5 are vendor-specific, AVI, SPD, audio, MPEG source.
  // Zal cards: HDR static metadata, AVI, SPD, audio, vendor-specific.
  static constexpr unsigned kHd[] = {0x81, 0x82, 0x83, 0x84, 0x85};
  static constexpr unsigned kZal[] = {0x87, 0x82, 0x83, 0x84, 0x81};
  // Other families have no map and get 0 for every type.
  const unsigned* map = family == DEVICE_TYPE_HD ? kHd : family == DEVICE_TYPE_ZAL ? kZal : nullptr;
  if (map == nullptr) return 0;
  // The kind is the position plus one: vendor-specific 0x81 is kind 1 on HD and kind 5 on Zal,
  // while 0x87 is kind 1 on Zal and has none on HD. The bound must match the length of both maps.
  for (int k = 0; k < 5; ++k) {
    if (map[k] == type) return k + 1;
  }
  return 0;
}

// Takes bits high to low, both included, shifted down to bit 0. Bits(0x59, 6, 5) shifts 0x59 right
// by 5 to get 2 and masks with 3, giving 2, which Decode shows as "YCbCr 4:4:4".
unsigned Bits(std::uint8_t byte, int high, int low) {
  return (byte >> low) & ((1u << (high - low + 1)) - 1u);
}

// A value past the end of the list gives "reserved", so a list may stop at the last defined name
// and need not cover the whole bit field.
const char* Pick(const std::vector<const char*>& names, unsigned value) {
  return value < names.size() ? names[value] : "reserved";
}

// Low byte first: 0x34, 0x12 gives 0x1234. It reads two bytes without a check, so the caller must
// have tested the length.
unsigned U16(const std::uint8_t* p) {
  return p[0] | static_cast<unsigned>(p[1]) << 8;
}

// Stops at the first zero byte or after n bytes, replaces anything outside printable ASCII with
// '?', then trims the trailing spaces that pad a fixed-width field. The result is plain ASCII and
// can go into JSON as it is.
std::string Text(const std::uint8_t* p, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n && p[i] != 0; ++i)
    text += p[i] >= 0x20 && p[i] < 0x7F ? static_cast<char>(p[i]) : '?';
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// The named fields of a payload (PB1 first) of `length` bytes; null for a
// type the tool does not decode or a payload too short for it.
Json Decode(unsigned type, const std::uint8_t* pb, std::size_t length) {
  // Starts as null and becomes an object with the first field stored. Each case tests the length
  // before it reads a byte, and the limit is the highest index it needs plus one.
  Json f;
  switch (type) {
    case 0x82:  // AVI
      if (length < 5) return Json();
      f["colour_format"] =
          Pick({"RGB", "YCbCr 4:2:2", "YCbCr 4:4:4", "YCbCr 4:2:0"}, Bits(pb[0], 6, 5));
      f["active_format_present"] = Bits(pb[0], 4, 4) == 1;
      f["bar_info"] = Pick({"none", "vertical bars", "horizontal bars", "both"}, Bits(pb[0], 3, 2));
      f["scan"] = Pick({"no data", "overscan", "underscan", "reserved"}, Bits(pb[0], 1, 0));
      f["colorimetry"] =
          Pick({"no data", "SMPTE 170M", "ITU-R BT.709", "extended"}, Bits(pb[1], 7, 6));
      f["picture_aspect"] = Pick({"no data", "4:3", "16:9", "reserved"}, Bits(pb[1], 5, 4));
      f["active_format_aspect"] = Bits(pb[1], 3, 0);
      f["it_content"] = Bits(pb[2], 7, 7) == 1;
      // Qualifies the colorimetry above only where that says "extended"; it is listed in either
      // case.
      f["extended_colorimetry"] = Pick({"xvYCC601", "xvYCC709", "sYCC601", "opYCC601", "opRGB",
                                        "BT.2020 YcCbcCrc", "BT.2020 RGB or YCbCr", "additional"},
                                       Bits(pb[2], 6, 4));
      f["quantization"] = Pick({"default", "limited", "full", "reserved"}, Bits(pb[2], 3, 2));
      f["scaling"] = Pick({"none", "horizontal", "vertical", "both"}, Bits(pb[2], 1, 0));
      f["video_code"] = pb[3];
      f["ycc_quantization"] = Pick({"limited", "full", "reserved", "reserved"}, Bits(pb[4], 7, 6));
      f["content_type"] = Pick({"graphics", "photo", "cinema", "game"}, Bits(pb[4], 5, 4));
      // The field holds the count minus one: 0 means each pixel is sent once, 1 means twice.
      f["pixel_repetition"] = Bits(pb[4], 3, 0) + 1;
      return f;
    case 0x84:  // audio
      if (length < 5) return Json();
      f["coding"] =
          Pick({"from the stream", "PCM", "AC-3", "MPEG-1", "MP3", "MPEG-2", "AAC", "DTS", "ATRAC",
                "One Bit Audio", "Enhanced AC-3", "DTS-HD", "MAT", "DST", "WMA Pro", "extended"},
               Bits(pb[0], 7, 4));
      // Zero refers to the stream; other values are the count minus one, so 1 means 2 channels and
      // 7 means 8.
      f["channels"] =
          Bits(pb[0], 2, 0) == 0 ? Json("from the stream") : Json(Bits(pb[0], 2, 0) + 1);
      f["sample_rate"] = Pick({"from the stream", "32 kHz", "44.1 kHz", "48 kHz", "88.2 kHz",
                               "96 kHz", "176.4 kHz", "192 kHz"},
                              Bits(pb[1], 4, 2));
      f["sample_size"] =
          Pick({"from the stream", "16 bits", "20 bits", "24 bits"}, Bits(pb[1], 1, 0));
      f["speaker_allocation"] = pb[3];
      f["level_shift_db"] = Bits(pb[4], 6, 3);
      f["downmix_inhibit"] = Bits(pb[4], 7, 7) == 1;
      return f;
    case 0x81: {  // vendor-specific
      if (length < 3) return Json();
      // The identifier arrives with its lowest byte first: 03 0C 00 becomes 0x000C03 and is
      // printed in the usual order as "00-0C-03".
      const unsigned oui =
          pb[0] | static_cast<unsigned>(pb[1]) << 8 | static_cast<unsigned>(pb[2]) << 16;
      char text[16];
      std::snprintf(text, sizeof(text), "%02X-%02X-%02X", (oui >> 16) & 0xFF, (oui >> 8) & 0xFF,
                    oui & 0xFF);
      f["oui"] = text;
      f["registrant"] = oui == 0x000C03   ? "HDMI Licensing"
                        : oui == 0xC45DD8 ? "HDMI Forum"
                                          : "other";
      // What follows the identifier is defined by its registrant, so only this one's layout is
      // decoded. For others the identifier is shown and the rest stays visible in the payload
      // dump.
      if (oui == 0x000C03 && length >= 4) {
        const unsigned format = Bits(pb[3], 7, 5);
        f["hdmi_video_format"] =
            Pick({"no additional format", "extended resolution", "3D"}, format);
        if (format == 1 && length >= 5) f["hdmi_video_code"] = pb[4];
        // The fifth byte depends on the format: a video code for 1, a 3D structure for 2. With
        // pb[3] = 0x40 and pb[4] = 0x80 the format is 2 and the structure 8, "side-by-side
        // (half)".
        if (format == 2 && length >= 5) {
          f["structure_3d"] = Pick({"frame packing", "field alternative", "line alternative",
                                    "side-by-side (full)", "L + depth", "L + depth + graphics",
                                    "top-and-bottom", "reserved", "side-by-side (half)"},
                                   Bits(pb[4], 7, 4));
        }
      }
      return f;
    }
    case 0x83:  // source product description
      // 8 bytes of vendor name, 16 of product name and one source code make the 25.
      if (length < 25) return Json();
      f["vendor"] = Text(pb, 8);
      f["product"] = Text(pb + 8, 16);
      f["source"] = Pick({"unknown", "digital set-top box", "DVD player", "D-VHS",
                          "HDD video recorder", "DVC", "DSC", "video CD", "game", "PC",
                          "Blu-ray disc", "Super Audio CD", "HD DVD", "portable media player"},
                         pb[24]);
      return f;
    case 0x87: {  // HDR static metadata
      // Two bytes are enough for the transfer function and the descriptor id, so a short frame
      // still shows these.
      if (length < 2) return Json();
      f["eotf"] = Pick({"SDR gamma", "HDR gamma", "SMPTE ST 2084 (PQ)", "HLG"}, Bits(pb[0], 2, 0));
      f["descriptor"] = Bits(pb[1], 2, 0) == 0 ? "static metadata type 1" : "reserved";
      // The fields below are the layout of descriptor 0 and reach up to pb[25]. With another
      // descriptor or fewer than 26 bytes, only the two fields above are returned.
      if (length < 26 || Bits(pb[1], 2, 0) != 0) return f;
      Json primaries = Json::array();
      // Chromaticity in units of 0.00002, luminance in cd/m2 (the minimum in
      // units of 0.0001).
      const auto xy = [](unsigned v) { return v * 2 / 100000.0; };
      // Each primary takes four bytes, x then y: x at offsets 2, 6 and 10, y at 4, 8 and 12, with
      // the white point following at 14. They are listed in the order sent, without colour names.
      for (int i = 0; i < 3; ++i)
        primaries.push_back({{"x", xy(U16(pb + 2 + 4 * i))}, {"y", xy(U16(pb + 4 + 4 * i))}});
      f["primaries"] = primaries;
      f["white_point"] = {{"x", xy(U16(pb + 14))}, {"y", xy(U16(pb + 16))}};
      f["max_mastering_luminance"] = U16(pb + 18);
      // A raw 50 is 0.005 cd/m2, while the maximum above is already in whole units.
      f["min_mastering_luminance"] = U16(pb + 20) / 10000.0;
      f["max_content_light_level"] = U16(pb + 22);
      f["max_frame_average_light_level"] = U16(pb + 24);
      return f;
    }
    case 0x85:  // MPEG source
      if (length < 5) return Json();
      // Four bytes, lowest first: 00 09 3D 00 is 0x003D0900, or 4000000. The casts keep the top
      // byte's shift by 24 out of signed arithmetic.
      f["bit_rate"] = pb[0] | static_cast<unsigned>(pb[1]) << 8 |
                      static_cast<unsigned>(pb[2]) << 16 | static_cast<unsigned>(pb[3]) << 24;
      f["frame"] = Pick({"unknown", "I picture", "B picture", "P picture"}, Bits(pb[4], 1, 0));
      f["field_repeat"] = Bits(pb[4], 4, 4) == 1;
      return f;
    default:
      return Json();
  }
}

std::string FieldsText(const Json& fields) {
  std::string text;
  // A null from Decode has no items, so an undecoded frame adds no field lines.
  for (const auto& item : fields.items()) {
    std::string value;
    // Taken out as a string because dump() would put quotes around it. Numbers, and the nested HDR
    // primaries and white point, go through dump() and appear as compact JSON.
    if (item.value().is_string()) {
      value = item.value().get<std::string>();
    } else if (item.value().is_boolean()) {
      value = item.value().get<bool>() ? "yes" : "no";
    } else {
      value = item.value().dump();
    }
    text += "\t" + item.key() + ": " + value + "\n";
  }
  return text;
}

// Reads and shows one frame type. A failure is shown in its place in a
// listing and ends the command otherwise.
void ShowFrame(void* h, int family, const FrameType& t, Json& list, std::string& text,
               bool listing) {
  // Both callers have already ruled out kind 0 for this family, so the library is asked only for
  // kinds in the map.
  const int kind = KindOf(family, t.type);
  ZQP_INFOFRAME frame;
  std::memset(&frame, 0, sizeof(frame));
  Json j;
  // Set before the call so that a failed entry in a listing still says which frame it stands for.
  j["frame"] = t.token;
  j["kind"] = kind;
  try {
    Check(ZQPHD_GetHDMIInfoFrame(h, kind, &frame), "ZQPHD_GetHDMIInfoFrame");
  } catch (const ExportError& e) {
    // For a single frame the original error goes on to the caller, before RunInfoFrame has written
    // any output.
    if (!listing) throw;
    j["error"] = e.ToJson();
    list.push_back(j);
    text += std::string(t.name) + " InfoFrame: " + e.what() + "\n";
    return;
  }
  // The length comes from the source; never show more than the field holds.
  const std::size_t length = std::min<std::size_t>(frame.length, kMaxPayload);
  // Looked up from the type received, not the one asked for, since a slot can hold a frame of
  // another type.
  const FrameType* sent = TypeOf(frame.type);
  j["valid"] = frame.valid == 1;
  j["type"] = frame.type;
  j["type_name"] = sent != nullptr ? sent->name : "unknown";
  j["version"] = frame.version;
  // The length as reported, not the limited one: a reported 40 shows as 40 here with 31 bytes of
  // payload.
  j["length"] = frame.length;
  j["checksum"] = frame.checksum;
  j["payload"] = HexBytes(frame.payload, length);
  // Decoding follows the received type as well, so the fields match the bytes even when the slot
  // holds something else.
  const Json fields = Decode(frame.type, frame.payload, length);
  j["fields"] = fields;
  list.push_back(j);
  text += std::string(t.name) + " InfoFrame (type " + Hex(frame.type, 2) + ", kind " +
          std::to_string(kind) + "): version " + std::to_string(frame.version) + ", length " +
          std::to_string(frame.length) + ", checksum " + Hex(frame.checksum, 2) + ", " +
          (frame.valid == 1 ? "valid" : "not valid") + "\n";
  // Comparing addresses works because both point into kFrameTypes. A null for an unknown type also
  // differs and gets the line.
  if (sent != &t) {
    text += "\tthe source sent type " + Hex(frame.type, 2) + " (" +
            (sent != nullptr ? sent->name : "unknown") + ") here\n";
  }
  text += FieldsText(fields);
  text += "\tpayload: " + (length == 0 ? std::string("(none)") : HexBytes(frame.payload, length)) +
          "\n";
}

// Tries the tokens first, then a numeric type code. The reference returned points into the static
// table, so it stays valid after `text` is gone.
const FrameType& ParseFrame(const std::string& text) {
  for (const FrameType& t : kFrameTypes) {
    if (text == t.token) return t;
  }
  // Stands for "not a number"; ParseInteger is limited to 0 to 0xFF here, so it cannot return this
  // value.
  long long code = -1;
  try {
    // A parse failure is dropped on purpose: a misspelt name and a code without a row both end in
    // the same message below, which lists the accepted types.
    code = ParseInteger(text, 0, 0xFF);
  } catch (const ToolError&) {
  }
  if (const FrameType* t = code >= 0 ? TypeOf(static_cast<unsigned>(code)) : nullptr) return *t;
  std::string names;
  for (const FrameType& t : kFrameTypes)
    names += std::string(names.empty() ? "" : ", ") + t.token + " (" + Hex(t.type, 2) + ")";
  throw ToolError(kExitUsage, "unknown InfoFrame " + text + ": name one by its type: " + names);
}

int RunInfoFrame(Tool& tool, const std::string& wanted) {
  // Resolved before the device is opened, so an unknown name is a usage error even with no device
  // present. An empty string means all frames.
  const FrameType* only = wanted.empty() ? nullptr : &ParseFrame(wanted);
  const std::unique_ptr<OpenDevice> device = tool.Open();
  Tool::RequireHdmi(*device, "InfoFrames");
  const int family = device->family();
  // Can be tested only once the family is known. The name itself is valid, so this exits as a
  // failure and not as wrong usage: "hdr" on an HD card, for example, or "mpeg" on a Zal card.
  if (only != nullptr && KindOf(family, only->type) == 0) {
    throw ToolError(kExitFailed, std::string("the ") + FamilyName(family) + " family has no " +
                                     only->name + " InfoFrame");
  }
  Json list = Json::array();
  std::string text;
  if (only != nullptr) {
    // The final false makes a failed read end the command, whereas the listing below records it
    // and goes on.
    ShowFrame(device->handle(), family, *only, list, text, false);
  } else {
    ListInfoFrames(device->handle(), family, list, text);
  }
  if (tool.options.json) {
    WriteJson(tool.out, Json{{"device", Tool::DeviceJson(*device)}, {"infoframes", list}});
  } else {
    tool.out << text;
  }
  return kExitOk;
}

}  // namespace

void ListInfoFrames(void* h, int family, Json& list, std::string& text) {
  // A listing shows what fails in its place and still succeeds.
  for (const FrameType& t : kFrameTypes) {
    // Types without a kind are left out silently: HD cards list no HDR frame and Zal cards no MPEG
    // frame. Entries are appended, so the caller must pass `list` as an array or null; `zqpctl
    // info --all` uses this function too.
    if (KindOf(family, t.type) != 0) ShowFrame(h, family, t, list, text, true);
  }
}

void AddInfoFrameCommand(CLI::App& app, Tool& tool) {
  CLI::App* infoframe = app.add_subcommand(
      "infoframe",
      "Show the HDMI InfoFrames the source sends, decoded: all the family has, or one by type "
      "(avi, audio, spd, vendor, hdr, mpeg, or the type code 0x82, ...)");
  // Shared with the callback because CLI11 writes the argument here during parsing, after this
  // function has returned.
  auto frame = std::make_shared<std::string>();
  infoframe->add_option("frame", *frame, "The InfoFrame type; without it, every one");
  infoframe->callback(
      [&tool, frame] { tool.action = [&tool, frame] { return RunInfoFrame(tool, *frame); }; });
}

}  // namespace zqpctl
