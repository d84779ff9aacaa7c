// The Windows program's start with the SDK's real loader and no WebView2 runtime installed (as
// under wine): the runtime reads as missing through the loader's own version call, the start-up
// error box says so with the install hint, and the program ends with exit code 1 without opening a
// window. Also the version rule against version texts the loader hands out.
#include <gtest/gtest.h>

#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <WebView2.h>

#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/runtime_check.hpp"
#include "platform/win32/win32_text.hpp"
#include "quorv/app_config.hpp"

namespace quorv {
namespace {

struct Shown {
  std::string caption;
  std::string text;
};

// The message-box seam: what the program would have shown, instead of a box nobody can close.
class RecordingMessageBox final : public MessageBox {
 public:
  explicit RecordingMessageBox(std::vector<Shown>& shown) : shown_(shown) {}
  void show_error(const std::string& caption, const std::string& text) override {
    shown_.push_back({caption, text});
  }

 private:
  std::vector<Shown>& shown_;
};

TEST(WindowsStart, WithoutTheRuntimeTheProgramSaysSoAndEndsWithOne) {
  // What the loader says first, so a failure below can be told apart from a loader that is gone.
  LPWSTR found = nullptr;
  const HRESULT asked = GetAvailableCoreWebView2BrowserVersionString(nullptr, &found);
  if (found != nullptr) CoTaskMemFree(found);
  ASSERT_TRUE(FAILED(asked) || found == nullptr)
      << "a WebView2 runtime is installed here: this test needs a machine without one";

  int argc = 1;
  char program[] = "Quorvix.exe";
  char* args[] = {program, nullptr};
  char** argv = args;
  auto platform = make_platform(PlatformOptions{}, argc, argv);
  ASSERT_TRUE(platform);
  std::vector<Shown> shown;
  platform->message_box = std::make_unique<RecordingMessageBox>(shown);

  AppState state;
  RecordingLog log;
  int code = -1;
  {
    App app(state, *platform, log, PageBundle({}));
    ASSERT_TRUE(app.build(argc, argv));
    platform->loop->post([&app] { app.setup(); });
    code = platform->loop->run();
    app.shutdown();
  }
  EXPECT_EQ(code, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Quorvix 无法启动");
  EXPECT_EQ(shown[0].text, "未检测到 Microsoft Edge WebView2 运行时，应用无法显示界面。" +
                               webview2_install_hint(config::kWebviewRuntimeLink));
  EXPECT_FALSE(platform->windows->find_window("convert-panel")) << "a window was opened";
  bool logged = false;
  for (const auto& line : log.lines()) {
    logged = logged || line.find("[startup] 未检测到 WebView2 运行时") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

// Version texts as GetAvailableCoreWebView2BrowserVersionString gives them: stable runtimes, and
// preview channels with the channel's name after a space. The loader's own comparison
// (CompareBrowserVersions) and the program's rule agree on each against the oldest accepted one.
TEST(WindowsStart, TheVersionRuleAgreesWithTheLoaderOnItsOwnVersionTexts) {
  RuntimeRule rule;
  rule.runtime_name = "WebView2";
  rule.runtime_fullname = "Microsoft Edge WebView2";
  rule.minimum_major = config::kWindowsMinimumRuntimeMajor;
  const std::wstring oldest = std::to_wstring(rule.minimum_major) + L".0.0.0";
  struct Case {
    std::string version;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"86.0.622.38", false},     {"89.0.774.77", false},   {"90.0.818.39", true},
      {"90.0.818.66", true},      {"120.0.2210.91", true},  {"131.0.2903.40", true},
      {"89.0.774.4 beta", false}, {"92.0.902.9 dev", true}, {"143.0.3650.0 canary", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    int order = 0;
    ASSERT_EQ(
        CompareBrowserVersions(win32::wide_from_utf8(c.version).c_str(), oldest.c_str(), &order),
        S_OK);
    EXPECT_EQ(order >= 0, c.accepted) << "the loader orders it otherwise";
    const auto verdict = check_runtime(c.version, rule);
    EXPECT_EQ(verdict.acceptable, c.accepted);
    if (!c.accepted) {
      ASSERT_TRUE(verdict.dialog_message);
      EXPECT_NE(verdict.dialog_message->find(c.version), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quorv
