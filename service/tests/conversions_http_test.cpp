// Conversions over HTTP: real Word, Excel and Markdown files, the allowance and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "docx_package.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

// The sample answer has headings, a hard line break, a nested list, a table with grouped thousands
// and percentages, a fenced code block, inline and display TeX math, and one formula with an
// unknown command. Every conversion test therefore meets every construct at once.
constexpr const char* kAnswer = R"MD(# 季度总结

这是第一行
这是第二行

## 要点

- 第一项
- 第二项
  1. 子项

## 数据

| 部门 | 收入 | 增长 |
|---|---|---|
| 销售 | 1,234.5 | 12.5% |
| 研发 | 800 | -3% |

```python
def total(xs):
    return sum(xs)
```

质能方程 \(E = mc^2\) 以及

\[
\int_0^1 x^2 \, dx = \frac{1}{3}
\]

无法转换的公式 $\unknowncommand{x}$ 保留原文。
)MD";

class ConversionsHttp : public ::testing::Test {
 protected:
  // An allowance of 3 lets AllowanceUsedUpAnswers4003 run out after three conversions. The
  // week-long token lifetime keeps the token valid when that test moves the clock by a day.
  TestService service{[](ServiceOptions& o) {
    o.daily_allowance = 3;
    o.access_token_ttl = 7 * 24 * 3600;
  }};
  Session user = service.sign_up("converter1");

  // An empty token falls back to the fixture user's, so the same helper can convert for another
  // session.
  Reply convert(const std::string& format, const json& body, const std::string& token = {}) {
    return service.post("/v11/convert-to-" + format, body,
                        token.empty() ? user.access_token : token);
  }
  // Returns empty on a failed reply, so callers can assert on emptiness instead of reading a
  // missing url.
  std::string download(const Reply& reply) {
    EXPECT_TRUE(reply.success()) << reply.body;
    if (!reply.success()) return {};
    const Reply file = service.fetch(reply.envelope["data"]["url"]);
    EXPECT_EQ(file.status, 200);
    return file.body;
  }
};

TEST_F(ConversionsHttp, WordDocumentHasEveryConstructAndRealEquations) {
  const Reply reply = convert("word", {{"answer", kAnswer}, {"channel", "desktop"}});
  const std::string url = reply.envelope["data"]["url"];
  EXPECT_NE(url.find(".docx"), std::string::npos);
  const std::string docx = download(reply);
  ASSERT_FALSE(docx.empty());

  // The expectations below use the read-back form of the package: list markers are followed by
  // extra spaces, and a hard break is a backslash before the newline.
  const std::string markdown = docx_as_markdown(docx);
  EXPECT_NE(markdown.find("# 季度总结"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("## 要点"), std::string::npos);
  EXPECT_NE(markdown.find("-   第一项"), std::string::npos);
  EXPECT_NE(markdown.find("1.  子项"), std::string::npos);
  EXPECT_NE(markdown.find("销售"), std::string::npos);
  EXPECT_NE(markdown.find("12.5%"), std::string::npos);
  EXPECT_NE(markdown.find("def total(xs):"), std::string::npos);
  // The answer's line break is kept.
  EXPECT_NE(markdown.find("这是第一行\\\n这是第二行"), std::string::npos);
  // Both formulas are Word equations (read back as TeX math), not text.
  EXPECT_NE(markdown.find("$E = mc^{2}$"), std::string::npos);
  // The doubled backslash is C++ escaping. The search is for $$\int_{0}^{1}, a display equation
  // read back with braces around its bounds.
  EXPECT_NE(markdown.find("$$\\int_{0}^{1}"), std::string::npos);
  // The unknown command stays as its source text instead of failing the document.
  EXPECT_NE(markdown.find("unknowncommand"), std::string::npos);

  // 8u << 20 caps the extracted entry at 8 MiB. <m:oMath> shows native math markup, and KeywordTok
  // marks highlighted code tokens.
  const auto document = read_zip_entry(docx, "word/document.xml", 8u << 20);
  ASSERT_TRUE(document);
  EXPECT_NE(document->find("<m:oMath"), std::string::npos);
  EXPECT_NE(document->find("KeywordTok"), std::string::npos) << "code is highlighted";
}

// The chosen template must set explicit East-Asian fonts with no theme font and must add table
// borders. The same answer without a template must not carry those fonts.
TEST_F(ConversionsHttp, WordFollowsTheChosenOfficialTemplate) {
  const std::string docx =
      download(convert("word", {{"answer", kAnswer}, {"templateId", "academic-song"}}));
  const auto styles = read_zip_entry(docx, "word/styles.xml", 8u << 20);
  ASSERT_TRUE(styles);
  EXPECT_NE(styles->find("w:eastAsia=\"SimSun\""), std::string::npos);
  EXPECT_NE(styles->find("w:eastAsia=\"SimHei\""), std::string::npos);
  EXPECT_EQ(styles->find("w:eastAsiaTheme"), std::string::npos);
  EXPECT_NE(styles->find("w:tblBorders"), std::string::npos);

  const std::string plain = download(convert("word", {{"answer", kAnswer}}));
  const auto default_styles = read_zip_entry(plain, "word/styles.xml", 8u << 20);
  ASSERT_TRUE(default_styles);
  EXPECT_EQ(default_styles->find("w:eastAsia=\"SimSun\""), std::string::npos);
}

// A Markdown image pointing at a file in the service's own data directory must not be read into
// the package: neither its text nor the checked media entry may appear. The remote image's address
// must survive.
TEST_F(ConversionsHttp, WordNeverEmbedsFilesOfTheServer) {
  const std::filesystem::path secret = service.data_dir() / "secret.txt";
  { std::ofstream(secret) << "TOP-SECRET-CONTENT"; }
  const std::string answer =
      "# 图片\n\n![leak](" + secret.string() + ")\n\n![web](https://example.invalid/a.png)\n";
  const std::string docx = download(convert("word", {{"answer", answer}}));
  ASSERT_FALSE(docx.empty());
  EXPECT_EQ(docx.find("TOP-SECRET"), std::string::npos);
  EXPECT_FALSE(read_zip_entry(docx, "word/media/rId20.bin", 1u << 20));
  EXPECT_NE(docx_as_markdown(docx).find("example.invalid"), std::string::npos);
}

TEST_F(ConversionsHttp, ExcelHasOneSheetPerTableNamedAfterItsHeading) {
  const std::string answer =
      "# 报告\n\n## 收入\n\n| 部门 | 收入 | 占比 |\n|---|---|---|\n| 甲 | 1,200 | 12.5% |\n\n"
      "## 成本\n\n| 项目 | 金额 |\n|---|---|\n| 房租 | 3000.25 |\n| 编号 | 007 |\n";
  const std::string xlsx = download(convert("excel", {{"answer", answer}}));
  const auto workbook = read_zip_entry(xlsx, "xl/workbook.xml", 1u << 20);
  ASSERT_TRUE(workbook);
  EXPECT_NE(workbook->find("name=\"收入\""), std::string::npos) << *workbook;
  EXPECT_NE(workbook->find("name=\"成本\""), std::string::npos);
  // The headings around the tables are on the first sheet, "说明"; the tables follow.
  EXPECT_LT(workbook->find("name=\"说明\""), workbook->find("name=\"收入\""));
  const auto sheet2 = read_zip_entry(xlsx, "xl/worksheets/sheet2.xml", 1u << 20);
  const auto sheet3 = read_zip_entry(xlsx, "xl/worksheets/sheet3.xml", 1u << 20);
  ASSERT_TRUE(sheet2 && sheet3);
  // "1,200" must be stored as the number 1200 and "12.5%" as 0.125, while "007" must remain text
  // in the shared strings.
  EXPECT_NE(sheet2->find("<v>1200</v>"), std::string::npos) << *sheet2;
  EXPECT_NE(sheet2->find("<v>0.125</v>"), std::string::npos);
  EXPECT_NE(sheet3->find("<v>3000.25</v>"), std::string::npos);
  const auto strings = read_zip_entry(xlsx, "xl/sharedStrings.xml", 1u << 20);
  ASSERT_TRUE(strings);
  EXPECT_NE(strings->find(">007<"), std::string::npos) << "a code keeps its leading zeros";
}

// CRLF becomes LF and \(a+b\) becomes $a+b$. The same delimiters inside backticks are code and
// stay as written.
TEST_F(ConversionsHttp, MarkdownIsTheCleanedText) {
  const std::string text =
      download(convert("md", {{"answer", "公式 \\(a+b\\)\r\n\r\n`\\(code\\)`"}}));
  EXPECT_EQ(text, "公式 $a+b$\n\n`\\(code\\)`");
}

// Missing templates and blank or table-less answers come back as HTTP 200 with a failure envelope.
// Wrongly typed fields get 400, and an answer of (2 << 20) + 1 = 2097153 bytes, one over 2 MiB,
// gets 413.
TEST_F(ConversionsHttp, RefusalsComeAsEnvelopes) {
  struct Case {
    std::string format;
    json body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"pdf",
       {{"answer", kAnswer}, {"templateId", "no-such-template"}},
       200,
       "所选模板不存在或已被删除，请重新选择模板"},
      {"image", {{"answer", "  \n "}}, 200, "转换内容为空，请先复制或输入要转换的内容"},
      {"excel",
       {{"answer", "# 没有表格\n\n只有文字"}},
       200,
       "内容中没有表格，无法转换为 Excel。请选择包含表格的回答，或改用其他格式"},
      {"word", {{"answer", "  \n "}}, 200, "转换内容为空，请先复制或输入要转换的内容"},
      {"word",
       {{"answer", kAnswer}, {"templateId", "no-such-template"}},
       200,
       "所选模板不存在或已被删除，请重新选择模板"},
      {"word",
       {{"answer", kAnswer}, {"templateId", 999}},
       200,
       "所选模板不存在或已被删除，请重新选择模板"},
      {"word", {{"answer", 12}}, 400, "参数错误：answer 应为字符串"},
      {"word",
       {{"answer", kAnswer}, {"templateId", json::array()}},
       400,
       "参数错误：templateId 应为模板编号"},
      {"md",
       {{"answer", std::string((2u << 20) + 1, 'a')}},
       413,
       "内容过长（最多 2 MB），请分段转换"},
  };
  for (const auto& c : cases) {
    const Reply r = convert(c.format, c.body);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_FALSE(r.success()) << c.message;
    EXPECT_EQ(r.message(), c.message);
    EXPECT_FALSE(r.envelope.contains("code")) << c.message;
  }
  // Truncated JSON ("[1,2") is refused with 400 before any field is read.
  EXPECT_EQ(service.post_raw("/v11/convert-to-word", "[1,2", "application/json", user.access_token)
                .status,
            400);
  // A request without a token is refused with 401.
  EXPECT_EQ(service.post("/v11/convert-to-word", {{"answer", kAnswer}}).status, 401);
  // None of the refusals used the allowance or left a record.
  EXPECT_EQ(
      service.get("/v11/my-convert-record?page=1", user.access_token).envelope["data"]["total"], 0);
}

// Three Markdown conversions use up the allowance of 3, so the fourth is refused with code 4003 in
// its envelope.
TEST_F(ConversionsHttp, AllowanceUsedUpAnswers4003) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(convert("md", {{"answer", "# 文档"}}).success());
  const Reply refused = convert("md", {{"answer", "# 文档"}});
  EXPECT_FALSE(refused.success());
  EXPECT_EQ(refused.envelope["code"], 4003);
  EXPECT_NE(refused.message().find("今日转换次数已用完"), std::string::npos);
  // Another user has an allowance of their own; the next day brings a new one.
  const Session other = service.sign_up("converter2");
  EXPECT_TRUE(convert("md", {{"answer", "# 文档"}}, other.access_token).success());
  // Moving the manual clock forward 24 hours starts a new day for the allowance.
  service.clock().advance(24 * 3600);
  EXPECT_TRUE(convert("md", {{"answer", "# 文档"}}).success());
}

// The file host must answer 404 for several paths: another name in a real file's directory, a
// malformed id, and dot-dot paths written plainly or percent-encoded. No reply body may contain
// the database's SQLite header text.
TEST_F(ConversionsHttp, FileHostServesOnlyExactAddresses) {
  const Reply r = convert("md", {{"answer", "# 标题 A/B\n"}});
  const std::string url = r.envelope["data"]["url"];
  EXPECT_EQ(service.fetch(url).status, 200);
  // base is the url without its file name. Cutting from "/f/" turns it into a path on the files
  // host.
  const std::string base = url.substr(0, url.rfind('/'));
  httplib::Client files("127.0.0.1", service.files_port());
  for (const std::string& path :
       {base.substr(base.find("/f/")) + "/other.md", std::string("/f/../service.db"),
        std::string("/f/%2e%2e/%2e%2e/service.db"), std::string("/f/0123/x.md"),
        std::string("/../data/service.db"), std::string("/releases/..%2Fservice.db")}) {
    const auto res = files.Get(path.c_str());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 404) << path;
    EXPECT_EQ(res->body.find("SQLite"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorv::service::test
