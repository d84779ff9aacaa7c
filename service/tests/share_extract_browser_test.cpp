// Share links read in the real headless browser: every platform's extractor against a fixture page
// of ours served on loopback, a page whose conversation appears only after its script ran, and the
// limits (a page that never finishes, one too large, one that is gone, requests to other hosts).
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorv::service::test
