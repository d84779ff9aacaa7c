/*
 * Checks that shell_open_allowed lets through only mail, telephone and web addresses, and that the
 * shell.open command sends those addresses to the system opener while refusing all others. A fixed
 * table gives the expected verdicts. An exhaustive sweep compares the hand-written check with the
 * configured rule run by std::regex, and very long inputs must be judged without deep recursion.
 * The fixture registers shell.open in a registry with the built-in permissions, backed by a fake
 * opener. The fake records every address it is handed and can be set to fail or to decline.
 */
#include <gtest/gtest.h>

#include <regex>

#include "facility_test_support.hpp"
#include "platform/fake/fake_platform.hpp"
#include "quorv/app_config.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {
namespace {

using testing::call;

TEST(ShellOpenRule, OpensMailTelephoneAndWebAddressesOnly) {
  struct Case {
    const char* address;
    bool allowed;
  };
  // Each row pairs an address with its expected verdict. The refused rows include bare schemes,
  // other schemes, file paths, a leading space and an uppercase scheme.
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
  // Streaming the address into the expectation makes a failing row name itself.
  for (const auto& c : cases) EXPECT_EQ(shell_open_allowed(c.address), c.allowed) << c.address;
}

// The hand-written check agrees with the configured rule run by a regular-expression engine, on
// every short address over an alphabet that reaches each of the rule's branches and edges.
TEST(ShellOpenRule, AgreesWithTheConfiguredExpression) {
  // The rule is compiled with the ECMAScript grammar and used as the reference. regex_search is
  // used rather than regex_match, so the reference verdict is whatever the rule itself matches,
  // anchors included.
  const std::regex rule(std::string(config::kShellOpenRule), std::regex::ECMAScript);
  // The four accepted schemes sit beside near-misses: a missing slash, a missing colon, a
  // wrong-case scheme, and no prefix at all.
  const std::string prefixes[] = {"",       "mailto:", "tel:", "http://", "https://",
                                  "http:/", "mailto",  "Tel:", "https//"};
  // The alphabet holds letters of both cases, a digit, underscore, hyphen, dot, space, both
  // line-break characters, at-sign, colon and a single byte above 127.
  const std::string alphabet[] = {"a", "Z", "0", "_", "-", ".", " ", "\n", "\r", "@", "\xe4", ":"};
  int compared = 0;
  for (const auto& prefix : prefixes) {
    for (const auto& first : alphabet) {
      for (const auto& second : alphabet) {
        // The third part adds nothing, a word character or a trailing newline. This shows whether
        // a line break at the end is accepted the same way by both checks.
        for (const std::string& third : {std::string(), std::string("x"), std::string("\n")}) {
          const std::string address = prefix + first + second + third;
          EXPECT_EQ(shell_open_allowed(address), std::regex_search(address, rule))
              << Json(address).dump(-1, ' ', false, Json::error_handler_t::replace);
          ++compared;
        }
      }
      // Two-part addresses such as a prefix plus one letter are also compared, but they are not
      // counted.
      const std::string single = prefix + first;
      EXPECT_EQ(shell_open_allowed(single), std::regex_search(single, rule)) << single;
    }
  }
  // The counted loop runs 9 × 12 × 12 × 3 = 3888 comparisons. The bound catches an accidentally
  // emptied loop.
  EXPECT_GT(compared, 1000);
}

TEST(ShellOpenRule, AHugeAddressIsCheckedWithoutRecursion) {
  // 100 KB of word characters made the expression engine recurse once per character.
  const std::string address = "https://" + std::string(100 * 1024, 'a');
  EXPECT_TRUE(shell_open_allowed(address));
  // Both accepting and refusing a 1 MiB address (1 << 20 bytes) must finish without exhausting the
  // stack.
  EXPECT_TRUE(shell_open_allowed("tel:" + std::string(1 << 20, '1')));
  EXPECT_FALSE(shell_open_allowed("ftp://" + std::string(1 << 20, 'a')));
}

// The registry and the opener are members, so each test starts with an empty opened list and a
// fresh registration.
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
  // Spaces, quotes and ampersands reach the opener byte for byte, with no escaping. On success the
  // answer is JSON null.
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.com/a b?c=\"d\"&e"});
}

TEST_F(ShellOpen, ARefusedAddressNeverReachesTheHandler) {
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)"}) {
    auto answer = call(commands, "float-notify", "shell.open", {{"path", address}});
    ASSERT_FALSE(answer.ok()) << address;
    // The refusal text is built by shell_open_refused_text and must quote the refused address.
    EXPECT_EQ(answer.error(), shell_open_refused_text(address));
    EXPECT_NE(answer.error().find(address), std::string::npos);
  }
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ShellOpen, MailThatWouldAttachAFileIsRefused) {
  // Attachment parameters must be caught in many forms: in any letter case, after a semicolon
  // separator, percent-encoded once or twice, and after a leading space.
  for (const char* address :
       {"mailto:a@b.c?attach=/home/me/.ssh/id_rsa", "mailto:a@b.c?subject=x&Attachment=~/a.pdf",
        "mailto:a@b.c?body=x;%61ttach=/etc/passwd", "mailto:a@b.c?%2561ttach=/etc/shadow",
        "mailto:a@b.c?cc=d@e.f& attach=x"}) {
    auto answer = call(commands, "convert-panel", "shell.open", {{"path", address}});
    ASSERT_FALSE(answer.ok()) << address;
    // rfind at position 0 acts as a starts-with test for the refusal prefix.
    EXPECT_EQ(answer.error().rfind("mail addresses that attach files are not opened: ", 0), 0u)
        << answer.error();
  }
  EXPECT_TRUE(opener.opened.empty());
  // Parameters that merely mention the word stay allowed.
  EXPECT_TRUE(call(commands, "convert-panel", "shell.open",
                   {{"path", "mailto:a@b.c?subject=see%20the%20attachment&body=attach%20it"}})
                  .ok());
  // The attachment check applies only to mail addresses, and only to parameter names, not to
  // values that contain the word.
  EXPECT_TRUE(
      call(commands, "convert-panel", "shell.open", {{"path", "https://example.com/?attach=1"}})
          .ok());
}

TEST_F(ShellOpen, AHugeAddressIsRefusedAsTooLongAndNotEchoedWhole) {
  // The prefix is 20 bytes, so the address is 20 + 20 971 520 = 20 971 540 bytes. The error
  // reports that exact size against the 65536 limit.
  const std::string address = "https://example.com/" + std::string(20 << 20, 'a');
  auto answer = call(commands, "convert-panel", "shell.open", {{"path", address}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "address too long for shell open: " + std::to_string(address.size()) +
                                " bytes, at most 65536");
  // 60006 bytes is under the length limit, so this address is refused by the rule instead. The
  // short error shows the refusal does not echo the whole address.
  auto refused =
      call(commands, "convert-panel", "shell.open", {{"path", "ftp://" + std::string(60000, 'a')}});
  ASSERT_FALSE(refused.ok());
  EXPECT_LT(refused.error().size(), 400u);
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(ShellOpen, HandlerFailuresAndBadCallsAreReported) {
  opener.fail = "no handler for this address";
  auto failed = call(commands, "convert-panel", "shell.open", {{"path", "mailto:a@b.c"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no handler for this address");
  opener.fail.reset();
  opener.declined = true;
  auto declined = call(commands, "convert-panel", "shell.open", {{"path", "tel:10086"}});
  ASSERT_FALSE(declined.ok());
  // A declining opener gives the shared kOpenFailedText rather than its own message.
  EXPECT_EQ(declined.error(), kOpenFailedText);

  auto missing = call(commands, "convert-panel", "shell.open", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `path` for command `shell.open`: command shell.open missing required key "
            "path");

  // An unknown window is stopped by the permission check before the opener is reached.
  auto refused = call(commands, "intruder", "shell.open", {{"path", "https://example.com"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "shell.open not allowed. Permissions associated with this command: none");
  // The failing and declining addresses were still handed to the opener, but the intruder's
  // address never was.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"mailto:a@b.c", "tel:10086"}));
}

}  // namespace
}  // namespace quorv
