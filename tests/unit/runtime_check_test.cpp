/*
 * Checks the startup check on the web view runtime: leading_version_number reads the first number
 * of a version text, and check_runtime compares it with a RuntimeRule that holds a name, a display
 * name, a minimum major number and an optional minimum second number. The verdict carries whether
 * the runtime is acceptable, a log line, and a dialog text when it is refused. A version that
 * cannot be read is accepted; only a readable version that is too old, or a missing runtime, is
 * refused.
 */
#include "app/runtime_check.hpp"

#include <gtest/gtest.h>

namespace quorv {
namespace {

// WebView2 needs major version 90 and sets no second number.
RuntimeRule webview2() {
  return RuntimeRule{"WebView2", "Microsoft Edge WebView2", 90, std::nullopt};
}

TEST(LeadingVersionNumber, ReadsTheFirstNumberStrictly) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> expected;
  };
  // One leading "+" is allowed; a space, a minus, a dot or a second plus gives nullopt. The number
  // must fit 32 bits: 4294967295 is read, 4294967296 is not.
  const Case cases[] = {
      {"120.0.2210.91", 120u},
      {"90", 90u},
      {"+95.1", 95u},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-1.0", std::nullopt},
      {"+", std::nullopt},
      {"++9", std::nullopt},
      {"4294967295.1", 4294967295u},
      {"4294967296.1", std::nullopt},
      {" 95", std::nullopt},
      {".5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_version_number(c.text), c.expected) << c.text;
}

TEST(RuntimeCheck, RefusesOldRuntimesAndAcceptsUnreadableOnes) {
  struct Case {
    const char* version;
    bool acceptable;
  };
  // "abc", "" and the overflowing 99999999999 cannot be read and so are accepted; "+95.0" is read
  // as 95.
  const Case cases[] = {{"89.0.774.57", false}, {"90.0.818.66", true},  {"abc", true}, {"", true},
                        {"+95.0", true},        {"99999999999.0", true}};
  for (const auto& c : cases) {
    const auto verdict = check_runtime(std::string(c.version), webview2());
    EXPECT_EQ(verdict.acceptable, c.acceptable) << c.version;
    // The log line always carries the raw version text, whatever the verdict.
    EXPECT_EQ(verdict.log_line, std::string("[startup] WebView2 运行时版本: ") + c.version);
  }
  const auto old = check_runtime(std::string("89.0.774.57"), webview2());
  EXPECT_EQ(
      *old.dialog_message,
      "当前 Microsoft Edge WebView2 运行时版本为 89.0.774.57，低于应用所需的 90，无法显示界面。");
}

TEST(RuntimeCheck, MissingRuntimeIsRefusedWithItsOwnTexts) {
  const auto verdict = check_runtime(fail("not installed"), webview2());
  EXPECT_FALSE(verdict.acceptable);
  EXPECT_EQ(verdict.log_line, "[startup] 未检测到 WebView2 运行时: not installed");
  EXPECT_EQ(*verdict.dialog_message, "未检测到 Microsoft Edge WebView2 运行时，应用无法显示界面。");
}

TEST(RuntimeCheck, SecondNumberCountsOnlyAtTheMinimumMajor) {
  // With minimum 2.40, 2.38.1 is refused, while 3.0.0 passes whatever its second number, and an
  // unreadable second number ("2.x") is accepted.
  const RuntimeRule webkit{"WebKitGTK", "WebKitGTK", 2, 40u};
  EXPECT_TRUE(check_runtime(std::string("2.50.6"), webkit).acceptable);
  EXPECT_TRUE(check_runtime(std::string("3.0.0"), webkit).acceptable);
  EXPECT_TRUE(check_runtime(std::string("2.x"), webkit).acceptable);
  const auto old = check_runtime(std::string("2.38.1"), webkit);
  EXPECT_FALSE(old.acceptable);
  EXPECT_EQ(*old.dialog_message,
            "当前 WebKitGTK 运行时版本为 2.38.1，低于应用所需的 2.40，无法显示界面。");
}

TEST(StartupDialog, WindowsHintNamesTheEvergreenRuntimeAndTheLink) {
  // The hint begins with two line breaks, so it can be appended to a dialog text, and carries the
  // given link on a line of its own.
  EXPECT_EQ(webview2_install_hint("https://example.test/rt"),
            "\n\n请下载安装「WebView2 Evergreen 版运行时」后重新打开（已装旧版会被覆盖升级）：\n"
            "https://example.test/rt\n\n若 WebView2 已是最新仍无法启动，请检查安全软件是否拦截了 "
            "Quorvix.exe。");
}

}  // namespace
}  // namespace quorv
