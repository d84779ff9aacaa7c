// Which addresses are the bundle's own inside a Windows web view, and what the bootstrap's fence
// lets through.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/win32_page_address.hpp"

namespace quorv::win32 {
namespace {

// Each address runs through both is_page_address and bundle_path_of, and the two must agree: an
// address counts as ours exactly when a path comes back.
TEST(PageAddress, OnlyTheBundleOriginIsOurs) {
  struct Case {
    const char* address;
    // When set, the path the address must yield.
    std::optional<std::string> path;  // nothing: another origin
  };
  // The path drops the fragment and the query, so "/assets/app.js?v=3" yields "/assets/app.js",
  // and a bare origin with or without its slash yields "/".
  const Case cases[] = {
      {"https://app.quorvix.invalid/index.html", "/index.html"},
      {"https://app.quorvix.invalid/index.html#/convert-panel", "/index.html"},
      {"https://app.quorvix.invalid/assets/app.js?v=3", "/assets/app.js"},
      {"https://app.quorvix.invalid", "/"},
      {"https://app.quorvix.invalid/", "/"},
      // Look-alikes: another host, a port, credentials, another scheme, a subdomain.
      {"https://app.quorvix.invalid.example/index.html", std::nullopt},
      {"https://app.quorvix.invalid:8443/index.html", std::nullopt},
      {"https://app.quorvix.invalid@evil.example/", std::nullopt},
      {"http://app.quorvix.invalid/index.html", std::nullopt},
      {"https://sub.app.quorvix.invalid/index.html", std::nullopt},
      {"http://127.0.0.1:43117/login", std::nullopt},
      {"about:blank", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // One test body covers every case, so the failing address is named in the output.
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_page_address(c.address), c.path.has_value());
    EXPECT_EQ(bundle_path_of(c.address), c.path);
  }
}

TEST(PageAddress, RoutesBecomeAddressesOfTheBundle) {
  // A route without a leading slash gets one after the origin, and one that already has it is not
  // doubled, as the next check shows.
  EXPECT_EQ(page_address("index.html#/float-notify"),
            "https://app.quorvix.invalid/index.html#/float-notify");
  EXPECT_EQ(page_address("/index.html"), "https://app.quorvix.invalid/index.html");
  // Whatever page_address builds is accepted back as the bundle's own.
  EXPECT_TRUE(is_page_address(page_address("index.html#/convert-panel")));
}

TEST(PageAddress, TheBootstrapRunsInTheBundlesTopFrameOnly) {
  // The fence tests both the top window and the bundle origin, and the wrapped script sits on its
  // own line just before the closing brace.
  const std::string fenced = top_frame_only("window.secret = 1;");
  EXPECT_TRUE(fenced.starts_with(
      "if (window === window.top && window.location.origin === \"https://app.quorvix.invalid\") {"))
      << fenced;
  EXPECT_NE(fenced.find("\nwindow.secret = 1;\n}"), std::string::npos) << fenced;
  const auto transport = windows_page_transport();
  // The transport names the platform and the page-side object messages are posted through.
  EXPECT_EQ(transport.platform, "windows");
  EXPECT_EQ(transport.message_target, "window.chrome.webview");
}

}  // namespace
}  // namespace quorv::win32
