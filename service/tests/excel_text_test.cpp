// What Excel output keeps of an answer besides its numbers: emphasis and links inside cells, and
// the text outside the tables in reading order.
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <memory>

#include "excel_cell.hpp"
#include "excel_converter.hpp"
#include "excel_notes.hpp"

namespace quorv::service {
namespace {

// The markup of every body cell of the first table in `markdown`, row by row.
std::vector<CellMarkup> body_cells(const std::string& markdown) {
  // Tables are a GFM extension; cmark_find_syntax_extension finds "table" only after the core
  // extensions are registered.
  cmark_gfm_core_extensions_ensure_registered();
  // The parser and the document are owned by unique_ptrs with cmark's free functions, so both are
  // released on every return path.
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
  cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension("table"));
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);
  std::vector<CellMarkup> cells;
  // The table is taken to be the document's first block. Its first child is the header row, which
  // the loop skips by starting at the next sibling.
  cmark_node* table = cmark_node_first_child(doc.get());
  for (cmark_node* row = cmark_node_next(cmark_node_first_child(table)); row;
       row = cmark_node_next(row)) {
    for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
      cells.push_back(read_cell_markup(cell));
    }
  }
  return cells;
}

// Emphasis splits a cell into runs, and ***x*** is bold and italic together. A link adds its text
// to the plain run, and only the first link's address is kept. A javascript: address gives no
// link, and <br> becomes a line break.
TEST(CellMarkup, KeepsEmphasisStretchesAndTheFirstLink) {
  const auto cells = body_cells(
      "| a | b | c | d |\n|---|---|---|---|\n"
      "| 普通 **加粗** 与 *斜体* 和 ***都有*** | [官网](https://example.com/a) 与 "
      "[b](https://b.example) "
      "| [脚本](javascript:alert(1)) | 一<br>二 |\n");
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].runs, (std::vector<CellRun>{{"普通 ", false, false},
                                                 {"加粗", true, false},
                                                 {" 与 ", false, false},
                                                 {"斜体", false, true},
                                                 {" 和 ", false, false},
                                                 {"都有", true, true}}));
  EXPECT_TRUE(cells[0].emphasised());
  EXPECT_EQ(cells[0].link, "");
  EXPECT_EQ(cells[1].link, "https://example.com/a");
  // The first link's text, the words between and the second link's text merge into one plain run.
  EXPECT_EQ(cells[1].runs, (std::vector<CellRun>{{"官网 与 b", false, false}}));
  EXPECT_FALSE(cells[1].emphasised());
  EXPECT_EQ(cells[2].link, "") << "only web and mail addresses become hyperlinks";
  EXPECT_EQ(cells[3].runs, (std::vector<CellRun>{{"一\n二", false, false}}));
}

// Up to 15 significant digits count as a number and 16 do not, with commas ignored in the count.
// 0.000000000000001 passes because its leading zeros are not significant. grouped records whether
// commas were written.
TEST(CellNumbers, DigitRunsADoubleCannotHoldStayText) {
  const struct {
    const char* text;
    bool number;
    bool grouped;
  } cases[] = {
      {"123456789012345", true, false},
      {"1234567890123456", false, false},
      {"110101199003071234", false, false},
      {"1,234,567,890,123,456", false, false},
      {"0.1234567890123456", false, false},
      {"0.000000000000001", true, false},
      {"1,250,000", true, true},
      {"1,250.5%", true, true},
      {"-98,765.25", true, true},
      {"980.50", true, false},
  };
  for (const auto& c : cases) {
    const auto n = parse_cell_number(c.text);
    ASSERT_EQ(n.has_value(), c.number) << c.text;
    if (n) {
      EXPECT_EQ(n->grouped, c.grouped) << c.text;
    }
  }
}

// Each NoteLine holds a kind, its text and two numbers. Headings carry their level, 1 and 2 here,
// and the two table lines differ only in the last value, 0 then 1. Paragraph lines stay joined by
// a newline, bullets become •, and nested ordered items keep their number under a two-space
// indent. A quote gains a bar, a fenced block keeps its code without the language, and the
// thematic break leaves nothing.
TEST(ExcelNotes, TextOutsideTablesInReadingOrder) {
  const auto notes = notes_outside_tables(
      "# 季度报告\n\n说明第一行\n说明第二行\n\n| a |\n|---|\n| 1 |\n\n## 解读\n\n"
      "- 要点一\n  1. 子项\n- 要点二\n\n> 引用\n\n```python\nprint(1)\n```\n\n---\n\n"
      "| b |\n|---|\n| 2 |\n\n结尾。\n");
  using K = NoteLine::Kind;
  const std::vector<NoteLine> expected{
      {K::heading, "季度报告", 1, 0}, {K::text, "说明第一行\n说明第二行", 0, 0},
      {K::table, "", 0, 0},           {K::heading, "解读", 2, 0},
      {K::text, "• 要点一", 0, 0},    {K::text, "  1. 子项", 0, 0},
      {K::text, "• 要点二", 0, 0},    {K::text, "│ 引用", 0, 0},
      {K::code, "print(1)", 0, 0},    {K::table, "", 0, 1},
      {K::text, "结尾。", 0, 0},
  };
  EXPECT_EQ(notes, expected);
  EXPECT_TRUE(has_text(notes));
  // has_text is true above because of the headings and paragraphs; a table alone does not make it
  // true.
  EXPECT_FALSE(has_text(notes_outside_tables("| a |\n|---|\n| 1 |\n")));
}

}  // namespace
}  // namespace quorv::service
