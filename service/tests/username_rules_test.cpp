#include "username_rules.hpp"

#include <gtest/gtest.h>

namespace quorv::service {
namespace {

TEST(UsernameRules, LengthInUtf16UnitsThenCharacters) {
  const std::string length = "用户名长度应在2-20个字符之间";
  const std::string chars = "用户名只能包含中文、英文字母和数字";
  struct Case {
    std::string name;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"ab", std::nullopt},
      {"中文", std::nullopt},
      {std::string(20, 'z'), std::nullopt},
      {"龥一", std::nullopt},  // U+9FA5 and U+4E00, the ends of the range
      {"a", length},
      {std::string(21, 'z'), length},
      {"a b", chars},
      {"名字_1", chars},
      {"\xF0\x9F\x98\x80", chars},  // one emoji: two UTF-16 units, not a
                                    // permitted character
      {"\xFF\xFE", chars},          // not UTF-8
      {"鿦鿦", chars},            // U+9FE6, past the range
  };
  for (const auto& c : cases) EXPECT_EQ(username_problem(c.name), c.problem) << c.name;
}

TEST(UsernameRules, TrimsUnicodeBlanks) {
  EXPECT_EQ(trim_blanks("\xE3\x80\x80 名字\t\n"), "名字");
  EXPECT_EQ(trim_blanks("a b"), "a b");
  EXPECT_EQ(trim_blanks("   "), "");
}

TEST(PasswordRules, LengthAndControlCharacters) {
  EXPECT_FALSE(password_problem("secret"));
  EXPECT_FALSE(password_problem("密码密码密码"));
  EXPECT_TRUE(password_problem("short"));
  EXPECT_TRUE(password_problem(std::string(65, 'a')));
  EXPECT_TRUE(password_problem("secret\n1"));
}

}  // namespace
}  // namespace quorv::service
