// /v11/extract-url refuses what it must not read before any browser is involved.
#include <gtest/gtest.h>

#include <fstream>

#include "test_service.hpp"

namespace quorv::service::test {
namespace {

TEST(ShareLinksHttp, RefusesOtherHostsAndPrivateAddresses) {
  TempDir config;
  const auto platforms = config.path() / "platforms.json";
  std::ofstream(platforms) << json{
      {"platforms",
       {{{"host", "127.0.0.1"}, {"platform", "local"}, {"name", "L"}},
        {{"host", "localhost"}, {"platform", "local"}, {"name", "L"}},
        {{"host", "10.0.0.7"}, {"platform", "lan"}, {"name", "L"}},
        {{"host", "169.254.169.254"}, {"platform", "meta"}, {"name", "M"}},
        {{"host", "[::1]"},
         {"platform", "v6"},
         {"name", "V"}}}}}.dump();
  // A platform host pinned to loopback stands for a name whose address is private. The browser
  // cannot start: a refusal that reached it would read "解析服务暂不可用".
  TestService service([&](ServiceOptions& o) {
    o.share_platforms_file = platforms.string();
    o.share_resolve = {"chat.deepseek.com=127.0.0.1"};
    o.chromium = "/nonexistent/chromium";
  });
  const struct {
    std::string url;
    const char* message;
  } cases[] = {
      {"https://127.0.0.1/s/1", "该链接指向的地址不允许访问"},
      {"https://localhost/s/1", "该链接指向的地址不允许访问"},
      {"https://10.0.0.7/s/1", "该链接指向的地址不允许访问"},
      {"https://169.254.169.254/latest/meta-data", "该链接指向的地址不允许访问"},
      {"https://[::1]/s/1", "该链接指向的地址不允许访问"},
      {"https://chat.deepseek.com/a/chat/s/1", "该链接指向的地址不允许访问"},
      {"https://example.com/share/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"http://chat.deepseek.com/a/chat/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"https://localhost:8080/s/1", "暂不支持该链接，请复制支持平台的分享链接"},
      {"file:///etc/passwd", "暂不支持该链接，请复制支持平台的分享链接"},
      {"不是链接", "链接格式不正确，请复制完整的分享链接"},
  };
  for (const auto& c : cases) {
    const Reply reply = service.post("/v11/extract-url", {{"url", c.url}});
    EXPECT_EQ(reply.status, 200) << c.url;
    EXPECT_FALSE(reply.success()) << c.url;
    EXPECT_EQ(reply.message(), c.message) << c.url;
  }
  EXPECT_EQ(service.post("/v11/extract-url", {{"url", 5}}).status, 400);
  EXPECT_EQ(service.post_raw("/v11/extract-url", "{", "application/json").status, 400);
}

}  // namespace
}  // namespace quorv::service::test
