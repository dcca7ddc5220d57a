// The set and interface identifiers, against their written form.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ks/sets.h"

namespace zqp {
namespace {

// Formats each GUID constant as text and compares it with a literal, so a mistyped digit or
// swapped field in a definition fails with both spellings visible.
std::string Text(const GUID& g) {
  // The text needs 36 characters, 32 digits and 4 hyphens, plus the terminator, so 40 bytes leave
  // a little room.
  char s[40];
  std::snprintf(s, sizeof(s), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return s;
}

// The literals are deliberately independent of the header. METHODSETID_DEVICE and
// METHODSETID_FEATURE differ in one digit, D8 against D7, and are easily exchanged.
TEST(Identifiers, MatchTheirWrittenForm) {
  EXPECT_EQ("50251411-6CC4-4B5C-A23B-E020275F5AB0", Text(PROPSETID_CVBS_CAPTURE));
  EXPECT_EQ("B445B920-FF5C-42AA-A5A2-43771B93EBEF", Text(PROPSETID_HD_CAPTURE));
  EXPECT_EQ("15A8EF54-D6BD-4579-B655-B7A52A079D82", Text(PROPSETID_HDMI_CAPTURE));
  EXPECT_EQ("F2038BB5-4F21-48AE-81E4-78F17F2DF393", Text(EVENTSETID_CAPTURE));
  EXPECT_EQ("0896F6D8-B21E-41AF-A64F-4FF2E2EC9060", Text(METHODSETID_DEVICE));
  EXPECT_EQ("0896F6D7-B21E-41AF-A64F-4FF2E2EC9060", Text(METHODSETID_FEATURE));
  EXPECT_EQ("3A45B930-FF5C-42AA-A5A2-43771B93EBEF", Text(IID_IZalCaptureDevice));
  EXPECT_EQ("31EFAC30-515C-11D0-A9AA-00AA0061BE93", Text(IID_IKsPropertySet));
  EXPECT_EQ("28F54685-06FD-11D2-B27A-00A0C9223196", Text(IID_IKsControl));
  EXPECT_EQ("C6E13360-30AC-11D0-A18C-00A0C9118956", Text(IID_IAMVideoProcAmp));
}

}  // namespace
}  // namespace zqp
