// Share links read in the real headless browser: every platform's extractor against a fixture page
// of ours served on loopback, a page whose conversation appears only after its script ran, and the
// limits (a page that never finishes, one too large, one that is gone, requests to other hosts).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "browser_suite.hpp"

namespace quorv::service::test {
namespace {

Reply extract(const std::string& url) {
  return browser_suite().service->post("/v11/extract-url", {{"url", url}});
}

std::vector<std::string> types_of(const json& segments) {
  std::vector<std::string> types;
  for (const auto& s : segments) types.push_back(s.value("type", ""));
  return types;
}

std::string contents_of(const json& segments, const std::string& type) {
  std::string all;
  for (const auto& s : segments) {
    if (s.value("type", "") == type) all += s.value("content", "") + "\n\n";
  }
  return all;
}

struct PlatformCase {
  const char* platform;
  std::vector<std::string> types;
  std::vector<std::string> answer_has;  // Markdown the assistant's text must hold
  const char* question;
  const char* thinking;  // nullptr when the page shows none
};

TEST(ShareExtraction, EveryPlatformFixtureBecomesSegments) {
  const PlatformCase cases[] = {
      {"deepseek",
       {"user", "cot", "assistant"},
       {"可以这样写：", "```python\ndef total(xs):\n    return sum(xs)\n```",
        "时间复杂度为 $O(n)$"},
       "用 Python 写一个求和函数",
       "用户需要一个简单的求和函数。"},
      {"doubao",
       {"user", "cot", "assistant"},
       {"1. 苹果", "2. 香蕉\n   - 产地：海南", "3. 橙子"},
       "列出三种水果",
       "先想想常见的水果。"},
      {"kimi",
       {"user", "assistant"},
       {"| 语言 | 类型 |\n| --- | --- |", "| Python | **动态** |", "| Rust | 静态 \\| 编译 |"},
       "比较两种语言",
       nullptr},
      {"yuanbao",
       {"user", "cot", "assistant"},
       {"直角三角形中：", "$$\na^2 + b^2 = c^2\n$$"},
       "勾股定理是什么？",
       "回忆直角三角形的性质。"},
      {"qwen",
       {"user", "cot", "assistant"},
       {"面积为 $\\pi r^2$。", "$$\nS = \\pi r^2\n$$"},
       "圆的面积公式",
       "面积与半径的平方成正比。"},
      {"chatglm",
       {"user", "assistant", "user", "assistant"},
       {"你好！有什么可以帮你？", "> 程序员的笑话", "一个 `bug` 走进酒吧。"},
       "讲个笑话",
       nullptr},
      {"wenxin",
       {"user", "cot", "assistant"},
       {"结果是 $2x$，完整写法：", "$$\n\\frac{d}{dx}x^2 = 2x\n$$"},
       "求导",
       "使用幂函数求导法则。"},
      {"ima",
       {"user", "cot", "assistant"},
       {"## 摘要", "- 第一点\n- 第二点"},
       "总结这篇文章",
       "先找出文章的主旨。"},
      {"quark",
       {"user", "assistant"},
       {"晴，最高气温 *25* 度，详见 [天气网](https://weather.example.com/today)。"},
       "今天天气如何",
       nullptr},
      {"workbuddy",
       {"user", "cot", "assistant"},
       {"```sql\nSELECT dept, COUNT(*) FROM staff GROUP BY dept;\n```"},
       "写一条 SQL",
       "需要按部门分组。"},
  };
  auto& fixtures = browser_suite().fixtures;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    const Reply reply = extract(fixtures.url(c.platform, std::string("/s/") + c.platform));
    ASSERT_TRUE(reply.success()) << reply.body;
    const json& data = reply.envelope["data"];
    EXPECT_EQ(data["platform"], c.platform);
    EXPECT_EQ(types_of(data["segments"]), c.types);
    const std::string answer = contents_of(data["segments"], "assistant");
    for (const auto& piece : c.answer_has) {
      EXPECT_NE(answer.find(piece), std::string::npos) << piece << "\n" << answer;
    }
    // The page's own buttons are not part of the answer.
    EXPECT_EQ(answer.find("复制"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("重新生成"), std::string::npos) << answer;
    EXPECT_NE(contents_of(data["segments"], "user").find(c.question), std::string::npos);
    if (c.thinking) {
      EXPECT_EQ(contents_of(data["segments"], "cot"), std::string(c.thinking) + "\n\n");
      EXPECT_EQ(answer.find(c.thinking), std::string::npos) << "thinking repeated in the answer";
    }
    // The whole conversation, without the thinking, under the platform's name.
    const std::string markdown = data["markdown"];
    EXPECT_TRUE(markdown.starts_with("### 我：\n\n")) << markdown;
    EXPECT_NE(markdown.find(std::string("### Fixture ") + c.platform + "：\n\n"),
              std::string::npos);
    if (c.thinking) {
      EXPECT_EQ(markdown.find(c.thinking), std::string::npos);
    }
  }
}

TEST(ShareExtraction, PlatformWithoutExtractorReadsRoleMarks) {
  const Reply reply = extract(browser_suite().fixtures.url("someai", "/s/generic"));
  ASSERT_TRUE(reply.success()) << reply.body;
  const json& segments = reply.envelope["data"]["segments"];
  EXPECT_EQ(types_of(segments), (std::vector<std::string>{"user", "assistant"}));
  EXPECT_EQ(contents_of(segments, "assistant"), "我是一个乐于助人的助手。\n\n");
  EXPECT_EQ(reply.envelope["data"]["markdown"].get<std::string>().find("首页"), std::string::npos);
}

TEST(ShareExtraction, ContentDrawnByThePagesScriptIsRead) {
  auto& fixtures = browser_suite().fixtures;
  const Reply reply = extract(fixtures.url("deepseek", "/s/scripted"));
  ASSERT_TRUE(reply.success()) << reply.body;
  const json& segments = reply.envelope["data"]["segments"];
  EXPECT_EQ(types_of(segments), (std::vector<std::string>{"user", "assistant"}));
  EXPECT_EQ(contents_of(segments, "user"), "脚本里的问题\n\n");
  EXPECT_EQ(contents_of(segments, "assistant"), "脚本里的**回答**\n\n");
  // The page's own requests went through, to its platform's host only.
  EXPECT_TRUE(fixtures.requested("deepseek.share.test /static/app.js"));
  EXPECT_TRUE(fixtures.requested("deepseek.share.test /api/share/abc"));
  EXPECT_FALSE(fixtures.requested("cdn.elsewhere.test"));
}

TEST(ShareExtraction, LimitsGiveClearRefusalsAndTheBrowserCarriesOn) {
  auto& fixtures = browser_suite().fixtures;
  const struct {
    const char* path;
    const char* message;
  } cases[] = {
      {"/s/hang", "读取分享页面超时，请稍后重试"},
      {"/missing", "分享链接已失效或无法访问"},
      {"/huge", "分享页面内容过大，无法解析"},
      // The browser's own error page is no conversation.
      {"/s/leaves", "该链接指向的地址不允许访问"},
  };
  for (const auto& c : cases) {
    const Reply reply = extract(fixtures.url("deepseek", c.path));
    EXPECT_EQ(reply.status, 200) << c.path;
    EXPECT_FALSE(reply.success()) << c.path << " " << reply.body;
    EXPECT_EQ(reply.message(), c.message) << c.path;
  }
  // A page that hung was closed; the next link reads normally.
  const Reply next = extract(fixtures.url("deepseek", "/s/deepseek"));
  EXPECT_TRUE(next.success()) << next.body;
}

// A loopback socket of this test's, and its port.
struct Listener {
  explicit Listener(int type) : fd(socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        (type != SOCK_STREAM || listen(fd, 16) == 0) &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  ~Listener() { close(fd); }
  int fd;
  int port = 0;
};

// The browser has no network: whatever a share page's script tries (STUN, WebSocket, a shared
// worker's fetch), nothing leaves it.
TEST(ShareExtraction, NothingLeavesTheBrowser) {
  Listener udp(SOCK_DGRAM);
  Listener tcp(SOCK_STREAM);
  ASSERT_GT(udp.port, 0);
  ASSERT_GT(tcp.port, 0);
  const Reply reply = extract(browser_suite().fixtures.url(
      "someai", "/s/escape?udp=" + std::to_string(udp.port) + "&tcp=" + std::to_string(tcp.port)));
  // The page draws its conversation only once every attempt has ended.
  ASSERT_TRUE(reply.success()) << reply.body;
  EXPECT_NE(reply.envelope["data"]["markdown"].get<std::string>().find("出不去"),
            std::string::npos);
  char datagram[512];
  EXPECT_LT(recv(udp.fd, datagram, sizeof datagram, 0), 0) << "a datagram left the browser";
  const int connection = accept(tcp.fd, nullptr, nullptr);
  EXPECT_LT(connection, 0) << "a connection left the browser";
  if (connection >= 0) close(connection);
  const pid_t browser = browser_pid();
  ASSERT_GT(browser, 0);
  EXPECT_NE(std::filesystem::read_symlink("/proc/" + std::to_string(browser) + "/ns/net"),
            std::filesystem::read_symlink("/proc/self/ns/net"));
}

// Anyone may ask for share pages: one client has a couple read at a time.
TEST(ShareExtraction, OneClientHasOnlyACoupleOfPagesReadAtOnce) {
  auto& suite = browser_suite();
  const std::string hang = suite.fixtures.url("deepseek", "/s/hang");
  auto pages_asked = [&suite] {
    const auto requests = suite.fixtures.requests();
    return std::count(requests.begin(), requests.end(), "deepseek.share.test /s/hang");
  };
  const auto asked_before = pages_asked();
  std::vector<std::future<Reply>> hanging;
  for (int i = 0; i < 2; ++i) {
    hanging.push_back(std::async(std::launch::async, [&hang] { return extract(hang); }));
  }
  // Both pages are in the browser before a third one is asked for.
  while (pages_asked() < asked_before + 2) std::this_thread::yield();
  const Reply third = extract(hang);
  EXPECT_FALSE(third.success());
  EXPECT_EQ(third.message(), "解析请求过于频繁，请等待之前的解析完成后再试");
  for (auto& read : hanging) EXPECT_FALSE(read.get().success());
}

}  // namespace
}  // namespace quorv::service::test
