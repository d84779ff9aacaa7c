#include "markdown_cleanup.hpp"

#include <gtest/gtest.h>

namespace quorv::service {
namespace {

TEST(CleanMarkdown, TurnsBracketMathIntoDollarMathOutsideCode) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"能量 \\(E = mc^2\\) 守恒", "能量 $E = mc^2$ 守恒"},
      {"\\( x \\)", "$x$"},  // dollar math may not start or end with a blank
      {"\\[\n\\int_0^1 x\\,dx\n\\]", "$$\\int_0^1 x\\,dx$$"},
      {"a \\[x^2\\] b", "a $$x^2$$ b"},
      {"`\\(code\\)` and \\(m\\)", "`\\(code\\)` and $m$"},
      {"``a ` \\(b\\)`` \\(c\\)", "``a ` \\(b\\)`` $c$"},
      {"```\n\\(kept\\)\n```\n\\(x\\)", "```\n\\(kept\\)\n```\n$x$"},
      {"~~~~tex\n\\[kept\\]\n~~~\nstill code \\(y\\)\n~~~~\n\\(z\\)",
       "~~~~tex\n\\[kept\\]\n~~~\nstill code \\(y\\)\n~~~~\n$z$"},
      {"unclosed \\(x and more", "unclosed \\(x and more"},
      {"not across paragraphs \\(a\n\nb\\)", "not across paragraphs \\(a\n\nb\\)"},
      {"escaped \\\\(x\\\\)", "escaped \\\\(x\\\\)"},
      {"empty \\(\\)", "empty \\(\\)"},
      {"windows\r\nline\rends", "windows\nline\nends"},
      {"```\nnever closed \\(x\\)", "```\nnever closed \\(x\\)"},
      // Code spans close only on a run of exactly their own length.
      {"`a``b` \\(c\\)", "`a``b` $c$"},
      {"``a`b`` \\(c\\) `x", "``a`b`` $c$ `x"},
      {"x ``` unclosed ``\\(c\\)``", "x ``` unclosed ``\\(c\\)``"},
      // Unmatched openers stay as they are and leave later math alone.
      {"\\( \\( \\(a\\)", "$\\( \\(a$"},
      {"\\[x \\(y\\) z\\]", "$$x \\(y\\) z$$"},
      {"\\(a\n\n\\(b\\)", "\\(a\n\n$b$"},
      // Indented code blocks are code too; indented lines inside a paragraph or a list are not.
      {"代码：\n\n    printf(\"\\(x\\)\");\n\n\tre.compile(r\"\\[a\\]\")\n\n\\(y\\)",
       "代码：\n\n    printf(\"\\(x\\)\");\n\n\tre.compile(r\"\\[a\\]\")\n\n$y$"},
      {"段落\n    续行 \\(a\\)", "段落\n    续行 $a$"},
      {"1. 第一步\n\n    说明 \\(a\\)\n\n正文\n\n    code \\(b\\)",
       "1. 第一步\n\n    说明 $a$\n\n正文\n\n    code \\(b\\)"},
      {"    \\(top\\)\n\\(after\\)", "    \\(top\\)\n$after$"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_markdown(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quorv::service
