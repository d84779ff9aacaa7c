// The title a converted answer's files are named after and carry in their title property.
#include "document_title.hpp"

#include <gtest/gtest.h>

#include "file_store.hpp"

namespace quorv::service {
namespace {

TEST(DocumentTitle, FirstRealHeadingElseFirstSentenceCutAtABoundary) {
  const struct {
    const char* answer;
    const char* title;
  } cases[] = {
      {"前言一句。\n\n## 第二级 **标题** `x`\n\n# 一级\n", "第二级 标题 x"},
      // An assembled conversation: the speakers' headings are labels, not titles.
      {"### 我：\n\n如何用 Rust 写一个 Web 服务？给出完整步骤。\n\n### 助手：\n\n## "
       "准备工作\n\n安装。\n",
       "准备工作"},
      {"### 我：\n\n如何用 Rust 写一个 Web 服务？给出完整步骤。\n\n### Assistant:\n\n先安装。\n",
       "如何用 Rust 写一个 Web 服务"},
      {"没有标题的回答\n\n第二段\n", "没有标题的回答"},
      // A long question is cut where a clause ends.
      {"### 我：\n\n帮我写一个 Go 的 HTTP 服务，能返回 JSON，并说明如何部署到 Linux 服务器上？\n",
       "帮我写一个 Go 的 HTTP 服务，能返回 JSON"},
      {"下面是季度数据的分析结果。增长主要来自华东地区。\n", "下面是季度数据的分析结果"},
      {"Version 3.5 is out. It brings faster builds.\n", "Version 3.5 is out"},
      // Latin text is cut before the word that does not fit, Chinese between characters.
      {"Here is a complete guide to building a small web server in Rust with a C++ helper "
       "library\n",
       "Here is a complete guide to building a"},
      {"这是一段很长的没有任何标点的中文文字用来检查标题在四十个字的地方被截断而且不会截断在字的中"
       "间以后的字都不要\n",
       "这是一段很长的没有任何标点的中文文字用来检查标题在四十个字的地方被截断而且不会截"},
      {"```python\nprint('code is no title')\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n$$x^2$$\n\n"
       "结论：可行，建议推进\n",
       "结论：可行，建议推进"},
      {"[^1]: 脚注不是标题\n\n正文[^1]在这里\n", "正文在这里"},
      {"```\nonly code\n```\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_title(c.answer), c.title) << c.answer;
  }
}

TEST(DocumentTitle, AHugeOneLineAnswerIsReadOnlyAtItsBeginning) {
  // Emphasis and links by the hundred thousand in one paragraph: the whole of it would keep the
  // reader busy for minutes.
  std::string answer;
  while (answer.size() < 2'000'000) answer += "数据 [a](b) *x* value $x$ `c` **bold** ";
  const std::string title = document_title(answer);
  EXPECT_TRUE(title.starts_with("数据 a x value")) << title;
}

TEST(DocumentTitle, FileNameIsTheTitleWithUnsafeCharactersReplaced) {
  EXPECT_EQ(title_from_markdown("# 季度总结：A/B <2024>\n", "fallback"), "季度总结：A-B -2024-");
  EXPECT_EQ(title_from_markdown("### 我：\n\n问题是什么\n", "fallback"), "问题是什么");
  EXPECT_EQ(title_from_markdown("```\nx\n```\n", "fallback"), "fallback");
}

}  // namespace
}  // namespace quorv::service
