#include "shell/url_scope.hpp"

#include <gtest/gtest.h>

#include "quorv/app_config.hpp"

namespace quorv {
namespace {

UrlScope example_scope(bool allow_loopback_http) {
  return UrlScope({"https://api.example.com", "https://files.example.com", "http://127.0.0.1:43117",
                   "http://[::1]:43118", "http://plain.example.com"},
                  allow_loopback_http);
}

TEST(UrlScope, AllowsConfiguredOriginsWithAnyPathAndRefusesLookAlikes) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.example.com", true},
      {"https://api.example.com/", true},
      {"https://api.example.com/v11/convert-to-word?name=a%20b&x=1#top", true},
      {"HTTPS://API.Example.COM/v11/log", true},      // scheme and host compare in lower case
      {"https://api.example.com:443/v11/log", true},  // the default port written out
      {"https://files.example.com/out/answer.docx", true},
      {"http://api.example.com/v11/log", false},      // plain http to an https origin
      {"https://api.example.com:8443/", false},       // another port
      {"https://api.example.com.evil.test/", false},  // the allowed name as a prefix
      {"https://evil.test/https://api.example.com/", false},
      {"https://evil.test/?next=https://api.example.com", false},
      {"https://sub.api.example.com/", false},
      {"https://example.com/", false},
      {"https://api.example.com@evil.test/", false},    // user information naming the host
      {"https://user:secret@api.example.com/", false},  // user information at all
      {"https://evil.test\\@api.example.com/", false},  // backslash tricks
      {"https://api.example.com\\.evil.test/", false},
      {"https:\\\\api.example.com/", false},
      {"ftp://api.example.com/", false},
      {"wss://api.example.com/", false},
      {"file:///etc/passwd", false},
      {"api.example.com/v11/log", false},  // no scheme
      {"//api.example.com/", false},
      {"", false},
      {" https://api.example.com/", false},
      {"http://127.0.0.1:43117/v11/log", true},  // loopback http, configured
      {"http://127.0.0.1:43117", true},
      {"https://127.0.0.1:43117/", false},  // same host, other scheme
      {"http://127.0.0.1:43119/", false},   // loopback, port not configured
      {"http://localhost:43117/", false},   // names are compared, not resolved
      {"http://[::1]:43118/x", true},
      {"http://plain.example.com/", false},  // http is never allowed off loopback
  };
  const UrlScope scope = example_scope(true);
  for (const auto& c : cases) {
    const Status verdict = scope.check(c.url);
    EXPECT_EQ(verdict.ok(), c.allowed) << c.url;
    if (!verdict.ok()) {
      EXPECT_EQ(verdict.error(), std::string("url not allowed on the configured scope: ") + c.url);
    }
  }
}

TEST(UrlScope, LoopbackHttpNeedsTheBuildToAllowIt) {
  const UrlScope scope = example_scope(false);
  EXPECT_FALSE(scope.check("http://127.0.0.1:43117/v11/log").ok());
  EXPECT_FALSE(scope.check("http://[::1]:43118/x").ok());
  EXPECT_TRUE(scope.check("https://api.example.com/v11/log").ok());
}

TEST(UrlScope, AllowedAddressIsTheOneTheParserRead) {
  auto sent = example_scope(true).allowed_url("HTTPS://API.Example.COM:443/a?b=1");
  ASSERT_TRUE(sent.ok());
  // What goes on the wire names the same origin that was checked.
  auto reparsed = parse_url(sent.value());
  ASSERT_TRUE(reparsed.ok());
  EXPECT_EQ(reparsed.value().origin, (UrlOrigin{"https", "api.example.com", 443}));
}

TEST(UrlScope, BuiltInScopeIsTheServiceOriginAndFileHosts) {
  const UrlScope scope = UrlScope::built_in();
  std::vector<std::string> origins{std::string(config::kServiceOrigin)};
  for (const auto host : config::kFileHosts) origins.emplace_back(host);
  for (const auto& origin : origins) {
    EXPECT_TRUE(scope.check(origin + "/v11/extract-url?url=x&y=2").ok()) << origin;
    // The same host over the other scheme is another origin.
    const bool https = origin.starts_with("https://");
    const std::string swapped =
        https ? "http://" + origin.substr(8) : "https://" + origin.substr(7);
    EXPECT_FALSE(scope.check(swapped + "/v11/log").ok()) << swapped;
  }
  EXPECT_FALSE(scope.check("https://evil.test/").ok());
}

}  // namespace
}  // namespace quorv
