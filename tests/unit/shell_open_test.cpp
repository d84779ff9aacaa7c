#include <gtest/gtest.h>

#include "facility_test_support.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {
namespace {

using testing::call;

TEST(ShellOpenRule, OpensMailTelephoneAndWebAddressesOnly) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/page?x=1", true},
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"tel:10086", true},
      {"https://a", false},  // the rule wants something after the first word character
      {"https://", false},
      {"https://-example.com", false},
      {"file:///etc/passwd", false},
      {"file://server/share/x.exe", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"ftp://example.com/file", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},
      {"C:\\Windows\\System32\\cmd.exe", false},
      {"calc.exe", false},
      {" https://example.com", false},
      {"HTTPS://EXAMPLE.COM", false},  // the rule is case-sensitive
      {"tel:+8610086", false},         // "+" is not a word character
      {"mailto:", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.address), c.allowed) << c.address;
}

class ShellOpen : public ::testing::Test {
 protected:
  ShellOpen() { register_shell_open_command(commands, opener); }
  fake::FakeOpener opener;
  CommandRegistry commands{PermissionSet::built_in()};
};

TEST_F(ShellOpen, AnAllowedAddressReachesTheSystemHandlerUnchanged) {
  auto answer = call(commands, "convert-panel", "shell.open",
                     {{"path", "https://example.com/a b?c=\"d\"&e"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_TRUE(answer.value().is_null());
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com/a b?c=\"d\"&e"});
}

TEST_F(ShellOpen, ARefusedAddressNeverReachesTheHandler) {
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)"}) {
    auto answer = call(commands, "float-notify", "shell.open", {{"path", address}});
    ASSERT_FALSE(answer.ok()) << address;
    EXPECT_EQ(answer.error(), shell_open_refused_text(address));
    EXPECT_NE(answer.error().find(address), std::string::npos);
  }
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ShellOpen, HandlerFailuresAndBadCallsAreReported) {
  opener.fail = "no handler for this address";
  auto failed = call(commands, "convert-panel", "shell.open", {{"path", "mailto:a@b.c"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no handler for this address");

  auto missing = call(commands, "convert-panel", "shell.open", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `path` for command `shell.open`: command shell.open missing required key "
            "path");

  auto refused = call(commands, "intruder", "shell.open", {{"path", "https://example.com"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "shell.open not allowed. Permissions associated with this command: none");
  EXPECT_EQ(opener.opened, std::vector<std::string>{"mailto:a@b.c"});
}

}  // namespace
}  // namespace quorv
