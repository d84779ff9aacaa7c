// PDF and PNG output through the real print page and headless browser, looked at with the tools
// people open such files with (poppler's pdftotext, pdfinfo and pdftoppm), and Word's Mermaid
// pictures drawn by the same browser.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include "browser_suite.hpp"
#include "conversions.hpp"
#include "docx_package.hpp"
#include "png_pixels.hpp"
#include "read_file.hpp"
#include "subprocess.hpp"

namespace quorv::service::test {
namespace {
namespace fs = std::filesystem;

// One answer that mixes a Chinese heading and a paragraph with bold text, a three-column table of
// numbers, an inline \( \) formula, a display \[ \] formula and a fenced Python block. The first
// test looks for each of these in the PDF. The concurrency and killed-browser tests reuse it as
// ordinary work.
constexpr const char* kAnswer = R"MD(# 季度总结

这是第一段中文内容，包含**加粗**文字。

| 部门 | 收入 | 增长 |
|---|---|---|
| 销售 | 1,234.5 | 12.5% |
| 研发 | 800 | -3% |

质能方程 \(E = mc^2\) 以及

\[
\int_0^1 x^2 \, dx = \frac{1}{3}
\]

```python
def total(xs):
    return sum(xs)
```
)MD";

// Posts the answer to /v11/convert-to-<format> on the shared browser suite's service, as that
// suite's signed-in user, with channel "desktop". templateId is added only when a non-null id is
// passed, so the default null leaves the choice to the service. The reply comes back unchecked, so
// tests of refusals can look at its message.
Reply convert(const std::string& format, const std::string& answer,
              const json& template_id = nullptr) {
  auto& suite = browser_suite();
  json body = {{"answer", answer}, {"channel", "desktop"}};
  if (!template_id.is_null()) body["templateId"] = template_id;
  return suite.service->post("/v11/convert-to-" + format, body, suite.user.access_token);
}

// A failed conversion is recorded as a non-fatal failure and yields an empty string, so the
// caller's own ASSERT on the file's first bytes stops the test. On success the file is fetched
// from the URL in the envelope's data.url.
std::string download(const Reply& reply) {
  EXPECT_TRUE(reply.success()) << reply.body;
  if (!reply.success()) return {};
  const Reply file = browser_suite().service->fetch(reply.envelope["data"]["url"]);
  EXPECT_EQ(file.status, 200);
  return file.body;
}

// Runs a poppler tool on the PDF; its standard output (pdftotext) or the picture it drew of the
// first page (pdftoppm).
std::string poppler(const std::vector<std::string>& command, const std::string& pdf) {
  // The PDF and any picture drawn from it live in a temporary directory that goes away with `dir`,
  // so the picture is read before returning.
  TempDir dir;
  const fs::path file = dir.path() / "out.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::vector<std::string> argv = command;
  argv.push_back(file.string());
  // The file argument comes first and the extra arguments after it. pdftotext gets "-" so its text
  // goes to standard output. pdftoppm gets the output prefix "page", and the caller must pass
  // -singlefile so the file is named page.png with no page number.
  const bool picture = argv[0] == "pdftoppm";
  if (argv[0] == "pdftotext") argv.push_back("-");
  if (picture) argv.push_back((dir.path() / "page").string());
  const auto result = run_process(argv, {}, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err;
  // A missing picture yields an empty string.
  if (picture) return read_all(dir.path() / "page.png").value_or("");
  return result.out;
}

// Removes runs of space, tab, newline and form feed completely, for checks where wrapping may
// split a long token at any point.
std::string without_spaces(const std::string& text) {
  return std::regex_replace(text, std::regex("[ \\t\\n\\f]+"), "");
}

// Turns each run of whitespace into one space, so the cells of a table row come out as "a b c"
// however poppler spaced or broke them.
std::string collapse_spaces(const std::string& text) {
  return std::regex_replace(text, std::regex("[ \\t\\n\\f]+"), " ");
}

// Checks the page size, the title, the text in reading order, the page footer and the formulas in
// the text layer.
TEST(PrintOutput, PdfHoldsTheAnswersTextTablesAndFormulasOnA4Pages) {
  const std::string pdf = download(convert("pdf", kAnswer));
  ASSERT_TRUE(pdf.starts_with("%PDF")) << pdf.substr(0, 20);
  // A4 is 595.28 x 841.89 pt. The pattern accepts 595 or 596 and 841 or 842 with any fraction, so
  // small rounding in pdfinfo's output still passes.
  const std::string info = poppler({"pdfinfo"}, pdf);
  EXPECT_TRUE(std::regex_search(
      info, std::regex("Page size: +59[56]\\.[0-9]+ x 84[12]\\.[0-9]+ pts \\(A4\\)")))
      << info;
  // pdfinfo pads each field name to a fixed column, hence the run of spaces. The expected title is
  // the answer's first heading.
  EXPECT_NE(info.find("Title:           季度总结"), std::string::npos) << "the first heading\n"
                                                                       << info;
  // In reading order, as poppler gives it without layout.
  const std::string text = collapse_spaces(poppler({"pdftotext", "-raw"}, pdf));
  // The bold markers must be gone, and each table row must read left to right with its cells
  // joined by single spaces after collapsing.
  for (const char* piece :
       {"季度总结", "这是第一段中文内容，包含加粗文字。", "部门 收入 增长", "销售 1,234.5 12.5%",
        "研发 800 -3%", "def total(xs):", "return sum(xs)"}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
  // The document fits on one page, so the footer reads 1/1, with or without spaces around the
  // slash.
  EXPECT_TRUE(std::regex_search(text, std::regex("1 ?/ ?1"))) << "page number footer\n" << text;
  // KaTeX typesets with text glyphs: the formulas are in the text layer.
  EXPECT_NE(text.find("E = mc2"), std::string::npos) << text;
  EXPECT_NE(text.find("∫"), std::string::npos) << text;
  EXPECT_NE(text.find("dx ="), std::string::npos) << text;
}

// Fourteen columns with long headers, one row of long unbroken values, and a code line of 340
// characters that ends in a marker. The output must keep every character and keep every word
// inside the page width.
TEST(PrintOutput, WideTablesAndLongCodeLinesStayOnThePage) {
  std::string answer = "# 宽表\n\n|";
  for (int c = 1; c <= 14; ++c) answer += " 第" + std::to_string(c) + "列标题很长很长 |";
  answer += "\n|";
  for (int c = 1; c <= 14; ++c) answer += "---|";
  answer += "\n|";
  for (int c = 1; c <= 14; ++c)
    answer += " CELL" + std::to_string(c) + "_averyveryverylongunbrokenvalue |";
  // 40 a's followed by 300 b's and LINE_END. After the spaces are removed, the run of b's joined
  // to the marker is found only if wrapping dropped no characters.
  answer += "\n\n```text\n" + std::string(40, 'a') + std::string(300, 'b') + "LINE_END\n```\n";
  const std::string pdf = download(convert("pdf", answer));
  ASSERT_TRUE(pdf.starts_with("%PDF"));
  // Wrapped, but all there (the column's narrow cells break their words).
  const std::string text = without_spaces(poppler({"pdftotext", "-raw"}, pdf));
  EXPECT_NE(text.find(std::string(300, 'b') + "LINE_END"), std::string::npos) << text;
  EXPECT_NE(text.find("CELL14_averyveryverylongunbrokenvalue"), std::string::npos) << text;
  // Every word lies within the page (595.28 pt wide): nothing runs off its right edge.
  const std::string boxes = poppler({"pdftotext", "-bbox"}, pdf);
  // With -bbox, pdftotext writes one element per word, and its xMax attribute is the word's right
  // edge in points.
  const std::regex word_box("xMax=\"([0-9.]+)\"");
  int words = 0;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word_box);
       it != std::sregex_iterator(); ++it) {
    ++words;
    // 595.3 allows 0.02 pt over the A4 width of 595.28.
    EXPECT_LE(std::stod((*it)[1]), 595.3) << (*it)[0];
  }
  // More than 20 matches shows the pattern really found word boxes. Otherwise an output with no
  // matches would pass the width check.
  EXPECT_GT(words, 20);
}

// Starts with a speaker label, a question and an answer label. The table has one 90-character
// unbroken link in its first column and right-aligned amount columns (---:) whose numbers must not
// be split across lines.
TEST(PrintOutput, OneUnbreakableCellBreaksAloneAndNumbersStayWhole) {
  const std::string answer =
      "### 我：\n\n这张表怎么排版？\n\n### 助手：\n\n| 地址 | 金额 | 变化 | 说明 "
      "|\n|---|---:|---:|---|\n"
      "| https://example.com/" +
      std::string(90, 'x') +
      "/end | 1,284,530.75 | 30.75 | 说明文字 |\n| 短 | 986,200.00 | -3.7% | 其他 |\n";
  const std::string pdf = download(convert("pdf", answer));
  ASSERT_TRUE(pdf.starts_with("%PDF"));
  const std::string text = collapse_spaces(poppler({"pdftotext", "-raw"}, pdf));
  for (const char* whole : {"1,284,530.75", "30.75", "986,200.00", "-3.7%"}) {
    EXPECT_NE(text.find(whole), std::string::npos) << whole << "\n" << text;
  }
  // The title is the question, not the speaker's label; the headings are bookmarks.
  const std::string info = poppler({"pdfinfo"}, pdf);
  EXPECT_NE(info.find("Title:           这张表怎么排版"), std::string::npos) << info;
  // /Outlines appearing in the raw bytes shows the PDF carries a bookmark tree.
  EXPECT_NE(pdf.find("/Outlines"), std::string::npos);
}

// Ninety paragraphs are enough to spill onto more pages. Each page must then carry a "page /
// count" footer, read from plain pdftotext output without -raw.
TEST(PrintOutput, LongAnswerHasNumberedPages) {
  std::string answer = "# 长文\n\n";
  for (int i = 1; i <= 90; ++i)
    answer += "第 " + std::to_string(i) + " 段：这是一段用于分页的中文内容。\n\n";
  const std::string pdf = download(convert("pdf", answer));
  const std::string info = poppler({"pdfinfo"}, pdf);
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages: +([0-9]+)"))) << info;
  const int count = std::stoi(pages[1]);
  EXPECT_GE(count, 2);
  const std::string text = poppler({"pdftotext"}, pdf);
  for (int page = 1; page <= count; ++page) {
    // For example, with 3 pages this builds the patterns "1 ?/ ?3", "2 ?/ ?3" and "3 ?/ ?3".
    const std::string footer = std::to_string(page) + " ?/ ?" + std::to_string(count);
    EXPECT_TRUE(std::regex_search(text, std::regex(footer))) << footer;
  }
  EXPECT_NE(text.find("第 90 段"), std::string::npos);
}

TEST(PrintOutput, PngFitsTheWholeDocumentInTheTemplatesColours) {
  // 清新绿: headings 2E7D32, table header E2EFDA. The table closes the answer, so its header
  // fill must appear near the picture's bottom edge if the whole document is in the picture.
  std::string answer = "# 绿色标题\n\n";
  for (int i = 1; i <= 40; ++i) answer += "第 " + std::to_string(i) + " 段正文。\n\n";
  answer += "| 名称 | 数量 |\n|---|---|\n| 苹果 | 3 |\n";
  const std::string png = download(convert("image", answer, "fresh-green"));
  ASSERT_TRUE(png.starts_with("\x89PNG"));
  const auto picture = decode_png(png);
  ASSERT_TRUE(picture);
  // The picture's width must be an exact multiple of 860 px, and the quotient is treated as the
  // scale. For example, a width of 1720 gives a scale of 2.
  EXPECT_EQ(picture->width % 860, 0);
  const int scale = picture->width / 860;
  EXPECT_GE(scale, 1);
  // 40 paragraphs at more than 20 px each, times the scale, so a picture cut at one screen height
  // fails this check.
  EXPECT_GT(picture->height, 40 * 20 * scale);
  // last_row_with is read as negative when the colour is absent, as the assertion below treats it.
  const int fill_row = last_row_with(*picture, {0xE2, 0xEF, 0xDA}, 2);
  ASSERT_GE(fill_row, 0) << "no table header fill in the picture";
  // Below the header: one body row (about 40 px) and the page's bottom padding (48 px).
  EXPECT_GT(fill_row, picture->height - 140 * scale);
  const int heading_row = last_row_with(*picture, {0x2E, 0x7D, 0x32}, 40);
  EXPECT_GE(heading_row, 0) << "no heading in the template's colour";
}

TEST(PrintOutput, PdfTakesTheTemplatesColours) {
  const std::string answer = "# 绿色标题\n\n| 名称 | 数量 |\n|---|---|\n| 苹果 | 3 |\n";
  const std::string pdf = download(convert("pdf", answer, "fresh-green"));
  ASSERT_TRUE(pdf.starts_with("%PDF"));
  // Draws the first page at 50 dpi. That is enough to find flat fills of the template's colours
  // and keeps the picture small.
  const auto page = decode_png(poppler({"pdftoppm", "-png", "-r", "50", "-singlefile"}, pdf));
  ASSERT_TRUE(page);
  EXPECT_GE(last_row_with(*page, {0xE2, 0xEF, 0xDA}, 3), 0) << "no table header fill";
  EXPECT_GE(last_row_with(*page, {0x2E, 0x7D, 0x32}, 40), 0) << "no heading colour";
}

// 2000 paragraphs are too tall for one picture, so the image is refused with a message pointing to
// splitting or to PDF. The same text is then accepted as a paged PDF.
TEST(PrintOutput, APictureTallerThanOnePictureMayBeIsRefused) {
  std::string prose = "# 长文\n\n";
  for (int i = 0; i < 2000; ++i) prose += "第 " + std::to_string(i) + " 段。\n\n";
  const Reply picture = convert("image", prose);
  EXPECT_FALSE(picture.success()) << "the picture was made";
  EXPECT_EQ(picture.message(), "内容过长，无法生成一张图片，请分段转换或改用 PDF");
  // The same text makes a PDF.
  EXPECT_TRUE(convert("pdf", prose).success());
}

// The picture URL points at the test fixtures' own loopback server and appears both as a Markdown
// image and as a raw HTML img tag. After both formats are made, requested() shows whether anything
// asked for it.
TEST(PrintOutput, ThePrintPageFetchesNothing) {
  auto& fixtures = browser_suite().fixtures;
  const std::string pixel = "http://127.0.0.1:" + std::to_string(fixtures.port()) + "/pixel.png";
  const std::string answer =
      "# 图片\n\n![统计](" + pixel + ")\n\n<img src=\"" + pixel + "?raw\">\n";
  for (const char* format : {"pdf", "image"}) {
    const Reply reply = convert(format, answer);
    EXPECT_TRUE(reply.success()) << reply.body;
  }
  EXPECT_FALSE(fixtures.requested("/pixel.png"));
}

// std::launch::async runs the four conversions on their own threads, so PDF and image jobs really
// overlap. The index in each text keeps the answers distinct.
TEST(PrintOutput, ConcurrentJobsAllFinish) {
  std::vector<std::future<Reply>> jobs;
  for (int i = 0; i < 4; ++i) {
    jobs.push_back(std::async(std::launch::async, [i] {
      return convert(i % 2 == 0 ? "pdf" : "image",
                     std::string(kAnswer) + "\n第 " + std::to_string(i) + " 份");
    }));
  }
  for (auto& job : jobs) {
    const Reply reply = job.get();
    EXPECT_TRUE(reply.success()) << reply.body;
  }
}

TEST(PrintOutput, AKilledBrowserFailsItsJobCleanlyAndTheNextJobSucceeds) {
  // Makes sure a browser process exists, so browser_pid() has something to report.
  ASSERT_TRUE(convert("pdf", kAnswer).success());  // the browser runs
  const pid_t browser = browser_pid();
  ASSERT_GT(browser, 0);
  // Enough diagrams to keep the browser busy for seconds.
  std::string heavy = "# 很多图\n\n";
  for (int i = 0; i < 300; ++i) {
    heavy += "```mermaid\ngraph TD\n  A" + std::to_string(i) +
             "[开始] --> B{判断}\n  B -->|是| C[结束]\n  B -->|否| A" + std::to_string(i) +
             "\n```\n\n";
  }
  auto job = std::async(std::launch::async, [&heavy] { return convert("pdf", heavy); });
  // Gives the job time to reach the browser before the kill. If the job finishes first, the
  // EXPECT_FALSE message below says so.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_EQ(kill(browser, SIGKILL), 0);
  const Reply failed = job.get();
  // The failure arrives as HTTP 200 with an unsuccessful envelope and a message asking the user to
  // retry later.
  EXPECT_EQ(failed.status, 200);
  EXPECT_FALSE(failed.success()) << "the job finished before the browser was killed";
  EXPECT_EQ(failed.message(), "PDF 生成失败，请稍后重试");
  const Reply next = convert("pdf", kAnswer);
  EXPECT_TRUE(next.success()) << next.body;
  // A different pid shows the browser was started again for the next job.
  EXPECT_NE(browser_pid(), browser);
}

// Diagrams enough for seconds of drawing.
std::string many_diagrams(int count) {
  std::string heavy = "# 很多图\n\n";
  for (int i = 0; i < count; ++i) {
    heavy += "```mermaid\ngraph TD\n  A" + std::to_string(i) +
             "[开始] --> B{判断}\n  B -->|是| C[结束]\n  B -->|否| A" + std::to_string(i) +
             "\n```\n\n";
  }
  return heavy;
}

// Jobs bound by one second: a document that takes longer is too much for its limits, which the
// user is told (trying again cannot help), and the failed job counts like a finished one.
TEST(PrintLimits, TooMuchForTheLimitsSaysSoAndUsesTheAllowance) {
  // Two hundred diagrams are expected to overrun a one-second browser job. For Word, thirty are
  // expected to overrun the one-second converter time.
  const struct {
    const char* format;
    std::string answer;
  } cases[] = {
      {"pdf", many_diagrams(200)},
      {"image", many_diagrams(200)},
      // Word's pictures (one job each) are drawn within the conversion's own time.
      {"word", many_diagrams(30)},
  };
  for (const auto& c : cases) {
    // A fresh service for each case, with one-second limits and an allowance of one conversion a
    // day, so the failed job alone uses the allowance up.
    TestService service([](ServiceOptions& o) {
      o.browser_job_timeout = 1;
      o.converter_timeout = 1;
      o.daily_allowance = 1;
    });
    const Session user = service.sign_up("limits01");
    const Reply failed =
        service.post("/v11/convert-to-" + std::string(c.format),
                     {{"answer", c.answer}, {"channel", "desktop"}}, user.access_token);
    EXPECT_FALSE(failed.success()) << c.format << " " << failed.body;
    EXPECT_EQ(failed.message(), kTooComplexMessage) << c.format;
    const Reply next =
        service.post("/v11/convert-to-md", {{"answer", "# 下一份\n"}, {"channel", "desktop"}},
                     user.access_token);
    // The next conversion, into Markdown, is refused with the quota code. This shows the failed
    // job was counted.
    EXPECT_EQ(next.envelope["code"], kQuotaExhaustedCode) << c.format << " " << next.body;
  }
}

// A drawn diagram becomes a picture and its source text is gone. A broken diagram stays as code
// under a caption saying it could not be drawn, and an ordinary code block survives unchanged.
TEST(WordMermaid, DiagramsBecomePicturesAndABrokenOneStaysCodeUnderACaption) {
  const std::string answer =
      "# 流程\n\n```mermaid\ngraph TD\n  A[开始] --> B[结束]\n```\n\n```mermaid\nthis is not a "
      "diagram\n```\n\n"
      "```python\nprint(1)\n```\n";
  const std::string docx = download(convert("word", answer));
  ASSERT_FALSE(docx.empty());
  // Reads word/document.xml from the package, reading at most 16 MiB of it.
  const auto document = read_zip_entry(docx, "word/document.xml", 16u << 20);
  ASSERT_TRUE(document);
  EXPECT_NE(document->find("<pic:pic"), std::string::npos) << "no picture";
  EXPECT_EQ(document->find("A[开始]"), std::string::npos) << "the drawn diagram's source remains";
  EXPECT_NE(document->find("此 Mermaid 图表未能绘制"), std::string::npos);
  EXPECT_NE(document->find("this is not a diagram"), std::string::npos);
  // The package is also read back as Markdown, to check that the Python block's code is still
  // there.
  const std::string markdown = docx_as_markdown(docx);
  EXPECT_NE(markdown.find("print(1)"), std::string::npos);
}

}  // namespace
}  // namespace quorv::service::test
