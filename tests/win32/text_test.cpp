// UTF-16 to UTF-8 at the Win32 edge.
#include <gtest/gtest.h>

#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

TEST(Win32Text, Utf16BecomesUtf8WithReplacementForLoneSurrogates) {
  struct Case {
    std::wstring wide;
    std::string utf8;
  };
  // 0xD83D lies in the high-surrogate range and 0xDE00 in the low one: together they form one
  // character, and alone each becomes the replacement bytes. With a doubled high surrogate, only
  // the first, unpaired one is replaced. The explicit length 3 keeps the zero code unit inside
  // both strings.
  const std::vector<Case> cases = {
      {L"plain", "plain"},
      {L"中文", "中文"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "😀"},
      {std::wstring{wchar_t(0xD83D)}, "\xEF\xBF\xBD"},
      {std::wstring{wchar_t(0xDE00), L'a'},
       "\xEF\xBF\xBD"
       "a"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xD83D), wchar_t(0xDE00)}, "\xEF\xBF\xBD😀"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_from_wide(c.wide), c.utf8);
}

TEST(Win32Text, Utf8BecomesUtf16) {
  EXPECT_EQ(wide_from_utf8("把回答转换成文档 😀"), L"把回答转换成文档 😀");
  EXPECT_EQ(wide_from_utf8(""), L"");
}

}  // namespace
}  // namespace quorv::win32
