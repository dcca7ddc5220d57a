// CAutoConvertString: a wide text converted into an owned narrow text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "device/device_fixture.h"

namespace zqp::test {
namespace {

// Checks the conversion of a wide text into a narrow one, its lifetime and its failures. Wide
// supplies the terminated input. For CP_ACP the expected bytes depend on the system and come from
// Narrow, while the UTF-8 result can be written out.
std::vector<WCHAR> Wide(const std::u16string& text) {
  std::vector<WCHAR> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

TEST(AutoConvertString, ConvertsIntoTheCodePage) {
  struct Case {
    const char* name;
    std::u16string text;
  };
  const Case cases[] = {
      {"ascii", u"SD104-2403-004711"},
      {"empty", u""},
      {"outside ASCII", u"vid\u00E9o \u00D7 \u65E5\u672C \U0001F4F9"},
  };
  for (const Case& c : cases) {
    const std::vector<WCHAR> wide = Wide(c.text);
    CAutoConvertString acp(wide.data(), CP_ACP);
    const char* text = acp.Convert();
    ASSERT_NE(nullptr, text) << c.name;
    EXPECT_EQ(Narrow(c.text), text) << c.name;
  }
  // UTF-8 is the same everywhere.
  const std::vector<WCHAR> wide = Wide(u"vid\u00E9o \u00D7 \U0001F4F9");
  CAutoConvertString utf8(wide.data(), CP_UTF8);
  const char* text = utf8.Convert();
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ("vid\xC3\xA9o \xC3\x97 \xF0\x9F\x93\xB9", text);
}

TEST(AutoConvertString, TextStaysValidUntilTheObjectIsDestroyed) {
  const std::vector<WCHAR> wide = Wide(u"ZQ SD104");
  CAutoConvertString s(wide.data(), CP_ACP);
  const char* first = s.Convert();
  ASSERT_NE(nullptr, first);
  const char* second = s.Convert();
  // The pointers are compared, not the texts: a second Convert must hand out the same block, or
  // the first pointer could be left dangling.
  EXPECT_EQ(first, second);
  EXPECT_STREQ("ZQ SD104", first);  // still readable (ASan would see a freed block)
}

TEST(AutoConvertString, TextThatCannotBeConvertedIsNull) {
  CAutoConvertString none(nullptr, CP_ACP);
  EXPECT_EQ(nullptr, none.Convert());
  const std::vector<WCHAR> wide = Wide(u"text");
  CAutoConvertString unknownCodePage(wide.data(), 12345);
  EXPECT_EQ(nullptr, unknownCodePage.Convert());
  // Asked twice on purpose: a failed conversion must still give null on the next call, not a
  // leftover buffer.
  EXPECT_EQ(nullptr, unknownCodePage.Convert());
}

}  // namespace
}  // namespace zqp::test
