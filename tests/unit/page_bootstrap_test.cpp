// The page bootstrap: only a message marked with the window's current secret reaches the bridge.
// Service pages embedded in a window see the raw handler but not the secret.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "shell/log.hpp"
#include "shell/page_bootstrap.hpp"

namespace quorv {
namespace {

const PageTransport kWebKit{"linux", "window.webkit.messageHandlers.quorv"};

// The secret as the script hands it to the page: the JSON string after "const token = ".
std::string secret_in(const std::string& script) {
  const std::string marker = "const token = ";
  const auto start = script.find(marker);
  if (start == std::string::npos) return {};
  const auto end = script.find(";\n", start);
  const std::string quoted = script.substr(start + marker.size(), end - start - marker.size());
  std::string token = Json::parse(quoted).get<std::string>();
  if (!token.empty() && token.back() == '\n') token.pop_back();
  return token;
}

TEST(PageBootstrapTest, TheScriptNamesTheWindowItsPlatformAndTheBackendsHandler) {
  RecordingLog log;
  PageBootstrap bootstrap(log);
  const std::string script = bootstrap.bootstrap_script("convert-panel", kWebKit);
  EXPECT_NE(script.find(R"({"label":"convert-panel","platform":"linux"})"), std::string::npos);
  // Each step of the handler's path is looked up before it is used.
  EXPECT_NE(script.find("window.webkit &&"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.quorv;"), std::string::npos);
  EXPECT_EQ(secret_in(script).size(), 32u);
}

TEST(PageBootstrapTest, OnlyTheWindowsOwnPageIsHeard) {
  RecordingLog log;
  PageBootstrap bootstrap(log);
  const std::string panel = secret_in(bootstrap.bootstrap_script("convert-panel", kWebKit));
  const std::string notify = secret_in(bootstrap.bootstrap_script("float-notify", kWebKit));
  ASSERT_NE(panel, notify);

  // The answer is a view into the message, which the caller keeps while it reads it.
  const std::string message = panel + "\n{\"id\":1}";
  const auto heard = bootstrap.accept("convert-panel", message);
  ASSERT_TRUE(heard);
  EXPECT_EQ(*heard, "{\"id\":1}");

  struct Case {
    const char* what;
    std::string label;
    std::string message;
  };
  const Case refused[] = {
      {"an embedded frame posting plainly", "convert-panel", "{\"id\":1}"},
      {"another window's secret", "convert-panel", notify + "\n{\"id\":1}"},
      {"a secret without its line break", "convert-panel", panel + "{\"id\":1}"},
      {"a secret with nothing after it", "convert-panel", panel + "\n"},
      {"part of the secret", "convert-panel", panel.substr(0, 31) + "\n{}"},
      {"a window that never had a page", "login", panel + "\n{}"},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(bootstrap.accept(c.label, c.message)) << c.what;
  }
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), std::size(refused));
  EXPECT_EQ(lines.front(), "[bridge] 拒绝来自嵌入页面的消息: convert-panel");
  EXPECT_EQ(lines.back(), "[bridge] 拒绝来自嵌入页面的消息: login");
}

TEST(PageBootstrapTest, ASecretEndsWithItsWindowAndANewPageGetsANewOne) {
  RecordingLog log;
  PageBootstrap bootstrap(log);
  const std::string first = secret_in(bootstrap.bootstrap_script("login", kWebKit));
  const std::string second = secret_in(bootstrap.bootstrap_script("login", kWebKit));
  EXPECT_NE(first, second);
  EXPECT_FALSE(bootstrap.accept("login", first + "\n{}"));
  EXPECT_TRUE(bootstrap.accept("login", second + "\n{}"));

  bootstrap.forget("login");
  EXPECT_FALSE(bootstrap.accept("login", second + "\n{}"));
}

}  // namespace
}  // namespace quorv
