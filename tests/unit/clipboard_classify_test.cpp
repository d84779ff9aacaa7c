/*
 * Checks the clipboard text classifier against a table of cases, then checks its helpers one at a
 * time. classifyClipboardText takes a text and the built-in share host list and returns a link
 * detection, a Markdown detection or nothing. The table covers link extraction (scheme case, host
 * match, trailing marks, nested links, white space) and the Markdown rules (headings, lists,
 * tables, code fences, CRLF breaks). The plain tests pin down host extraction, table row parsing,
 * table detection and line splitting, and the last test guards against quadratic scanning.
 */
#include <gtest/gtest.h>

#include "clipboard/classify.hpp"
#include "core/app_state.hpp"

namespace quorv {
namespace {

// One table row. The name is streamed into the failure message so a failing row can be found, and
// expected is nullopt when the text must classify as nothing.
struct ClassifyCase {
  const char* name;
  std::string text;
  std::optional<ClipboardDetection> expected;
};

// EXPECT_EQ compares the whole detection, so these kind strings must match what the classifier
// emits exactly.
std::optional<ClipboardDetection> link(std::string content) {
  return ClipboardDetection{std::move(content), "link"};
}
std::optional<ClipboardDetection> markdown(std::string content) {
  return ClipboardDetection{std::move(content), "markdown"};
}

class Classify : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, FollowsTheRules) {
  const auto& c = GetParam();
  // Every row uses the built-in host list, so a matching row passes only if its host is in that
  // list.
  EXPECT_EQ(classifyClipboardText(c.text, built_in_share_hosts()), c.expected) << c.name;
}

// Used with a leading newline and trailing blanks to show that a Markdown result keeps the input
// byte for byte.
const std::string kAnswer = "# Title\n\n- point one\n- point two\n";

// Test names are built from the index because gtest names allow only letters, digits and
// underscores; the readable name shows in the failure message. A few rows worth tracing: a link in
// Markdown wins over the Markdown, the marks in "?!)," are all cut, and a full-width closing
// parenthesis stays in the link. One heading alone is not Markdown, but a heading plus bold is.
INSTANTIATE_TEST_SUITE_P(
    Cases, Classify,
    ::testing::Values(
        ClassifyCase{"a plain share link", "https://chat.deepseek.com/share/abc",
                     link("https://chat.deepseek.com/share/abc")},
        ClassifyCase{"a link inside a Markdown answer wins",
                     "# Answer\n- see https://www.kimi.com/share/x1\n- more\n",
                     link("https://www.kimi.com/share/x1")},
        ClassifyCase{"a capital scheme is not searched", "HTTPS://chat.deepseek.com/share/abc",
                     std::nullopt},
        ClassifyCase{"a capital host matches", "https://CHAT.DeepSeek.com/s/1",
                     link("https://CHAT.DeepSeek.com/s/1")},
        ClassifyCase{"port and user information", "go https://me:pw@chatglm.cn:8443/share/9 now",
                     link("https://me:pw@chatglm.cn:8443/share/9")},
        ClassifyCase{"a sub-domain does not match", "https://x.chatglm.cn/share/9", std::nullopt},
        ClassifyCase{"a full stop is cut", "看这个 https://ima.qq.com/s/1。",
                     link("https://ima.qq.com/s/1")},
        ClassifyCase{"a chain of marks is cut", "(https://ima.qq.com/s/1?!),",
                     link("https://ima.qq.com/s/1")},
        ClassifyCase{"a full-width parenthesis stays", "（https://ima.qq.com/s/1）",
                     link("https://ima.qq.com/s/1）")},
        ClassifyCase{"an inner link after = is examined",
                     "https://example.com/r?u=https://yb.tencent.com/s/2",
                     link("https://yb.tencent.com/s/2")},
        ClassifyCase{"a link ends at Unicode white space", "https://chat.deepseek.com/a\u3000next",
                     link("https://chat.deepseek.com/a")},
        ClassifyCase{"an empty host matches nothing", "https:///path", std::nullopt},
        ClassifyCase{"Markdown is kept whole, untrimmed", "\n" + kAnswer + "  ",
                     markdown("\n" + kAnswer + "  ")},
        ClassifyCase{"a table alone is Markdown", "| a | b |\n|---|:---:|\n",
                     markdown("| a | b |\n|---|:---:|\n")},
        ClassifyCase{"one heading only is not", "# Just a title\nand prose", std::nullopt},
        ClassifyCase{"a heading and bold are", "# Title\nsome **bold** text",
                     markdown("# Title\nsome **bold** text")},
        ClassifyCase{"seven hashes make no heading", "####### x\n- item", std::nullopt},
        ClassifyCase{"a hash without blank makes no heading", "#title\n- item", std::nullopt},
        ClassifyCase{"numbered item and bullet", "1. first\n- other",
                     markdown("1. first\n- other")},
        ClassifyCase{"digits and stop without blank", "1.first\n- other", std::nullopt},
        ClassifyCase{"a line || is a table line for the host", "||\n- item",
                     markdown("||\n- item")},
        ClassifyCase{"a lone # before a line break is no hint", "#\n-\nplain", std::nullopt},
        ClassifyCase{"an indented hint does not count", "  # Title\n  - item", std::nullopt},
        ClassifyCase{"CRLF breaks", "# Title\r\n```\r\ncode\r\n```\r\n",
                     markdown("# Title\r\n```\r\ncode\r\n```\r\n")},
        ClassifyCase{"blank text", " \n\t\u3000", std::nullopt},
        ClassifyCase{"plain prose", "Just a sentence, nothing more.", std::nullopt}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ExtractShareHost, TakesTheAuthorityHost) {
  EXPECT_EQ(extractShareHost("https://u@h@Host.CN:80/x"), "host.cn");
  EXPECT_EQ(extractShareHost("https://host.cn?q=1"), "host.cn");
  EXPECT_EQ(extractShareHost("https://host.cn#frag"), "host.cn");
  EXPECT_EQ(extractShareHost("https://:80/"), "");
}

// One leading and one trailing bar are dropped, then cells are split on unescaped bars and
// trimmed. An escaped bar becomes a literal bar, while a backslash before anything else stays. A
// single cell or no bar at all gives nullopt.
TEST(ParseTableRow, SplitsCellsWithEscapedBars) {
  using Cells = std::vector<std::string>;
  EXPECT_EQ(parseTableRow("| a | b \\| c |"), (Cells{"a", "b | c"}));
  EXPECT_EQ(parseTableRow("a | b"), (Cells{"a", "b"}));
  EXPECT_EQ(parseTableRow("| a | |"), (Cells{"a", ""}));  // only one trailing empty cell goes
  EXPECT_EQ(parseTableRow("| a \\ b | c |"), (Cells{"a \\ b", "c"}));
  EXPECT_EQ(parseTableRow("| a |"), std::nullopt);
  EXPECT_EQ(parseTableRow("no bars"), std::nullopt);
}

// A header row must be followed by a delimiter row with the same number of cells. Each delimiter
// cell needs at least three dashes, with optional colons, and an all-empty header is refused. The
// pair may come after other lines, as the last case shows.
TEST(HasMarkdownTable, NeedsADelimiterRowOfTheSameWidth) {
  EXPECT_TRUE(hasMarkdownTable({"| a | b |", "| --- | :---: |"}));
  EXPECT_FALSE(hasMarkdownTable({"| a | b |", "| -- | --- |"}));         // two dashes
  EXPECT_FALSE(hasMarkdownTable({"| a | b |", "| --- | --- | --- |"}));  // widths differ
  EXPECT_FALSE(hasMarkdownTable({"|  |  |", "| --- | --- |"}));          // empty header
  EXPECT_FALSE(hasMarkdownTable({"| --- | --- |"}));
  EXPECT_TRUE(hasMarkdownTable({"text", "a | b", "---|---"}));
}

// A carriage return is dropped only before a newline, so a final "\r" stays in the last line. A
// final break adds no empty line, inner empty lines are kept, and empty input gives no lines.
TEST(SplitLines, TreatsTheFinalBreakAndCarriageReturns) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb\r"), (Lines{"a", "", "b\r"}));
  EXPECT_EQ(split_lines(""), Lines{});
}

TEST(ClassifyLargeText, RunsOfManyLinksStayLinear) {
  // A megabyte of "https://" without white space would be quadratic if each candidate rescanned.
  std::string text;
  // 100000 copies of the eight-byte prefix make 800000 bytes; only the last prefix is followed by
  // a host, so the match must start there.
  for (int i = 0; i < 100000; ++i) text += "https://";
  text += "chat.deepseek.com/s/1";
  const auto found = classifyClipboardText(text, built_in_share_hosts());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->content, "https://chat.deepseek.com/s/1");
}

}  // namespace
}  // namespace quorv
