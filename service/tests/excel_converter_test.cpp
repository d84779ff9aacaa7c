/*
 * Unit tests of the Excel converter's parts: recognising numbers in cells, finding tables with
 * their nearest heading, naming sheets, the census that bounds padded tables, trimming cells past
 * the header, and stopping a workbook write when asked.
 */
#include "excel_converter.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quorv::service {
namespace {

// Only plain decimals count as numbers: an optional sign, correctly grouped thousands and an
// optional percent sign (ASCII or full-width). A Unicode minus is accepted only when it touches
// the digits. Leading zeros, broken groups, exponents, units, currency and dates stay text.
TEST(ParseCellNumber, ReadsNumbersAndPercentagesOnly) {
  struct Case {
    const char* text;
    bool number;
    double value;
    bool percent;
  };
  const Case cases[] = {
      {"42", true, 42, false},
      {"-3.5", true, -3.5, false},
      {"+7", true, 7, false},
      {"1,234,567.25", true, 1234567.25, false},
      {"12.5%", true, 0.125, true},
      {"-3%", true, -0.03, true},
      {"0.5", true, 0.5, false},
      {"0", true, 0, false},
      {"007", false, 0, false},
      {"1,23", false, 0, false},
      {"12,3456", false, 0, false},
      {"1.", false, 0, false},
      {".5", false, 0, false},
      {"1e5", false, 0, false},
      {"¥100", false, 0, false},
      {"12 kg", false, 0, false},
      {"", false, 0, false},
      {"%", false, 0, false},
      {"2024-01-01", false, 0, false},
      {"1,000%", true, 10, true},
      // Percentages are the number closest to what was written, not a division's rounding.
      {"-3.7%", true, -0.037, true},
      {"14.3%", true, 0.143, true},
      {"−3.7 %", true, -0.037, true},
      {"12％", true, 0.12, true},
      {"0.1%", true, 0.001, true},
      {"− 3", false, 0, false},
  };
  // EXPECT_EQ compares doubles exactly, so "14.3%" must yield exactly the expected 0.143 constant.
  for (const auto& c : cases) {
    const auto n = parse_cell_number(c.text);
    ASSERT_EQ(n.has_value(), c.number) << c.text;
    if (!n) continue;
    EXPECT_EQ(n->value, c.value) << c.text;
    EXPECT_EQ(n->percent, c.percent) << c.text;
  }
}

// Expects three tables: one before any heading with an empty heading, one under the nearest
// heading with its emphasis stripped, and one inside a block quote. In cells, <br> becomes a
// newline and inline code loses its backticks.
TEST(FindTables, TakesTheNearestHeadingAndEveryRow) {
  const auto found = find_tables(
      "| 无标题 |\n|---|\n| 1 |\n\n# 一章\n\n## 销售 **数据**\n\n文字\n\n| a | b |\n|---|---|\n| 1 "
      "| "
      "x<br>y |\n| `c` |  |\n\n> | 引用里的 |\n> |---|\n> | 表 |\n");
  ASSERT_TRUE(found);
  const auto& tables = *found;
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].heading, "");
  EXPECT_EQ(tables[1].heading, "销售 数据");
  ASSERT_EQ(tables[1].rows.size(), 3u);
  EXPECT_EQ(tables[1].rows[0], (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tables[1].rows[1], (std::vector<std::string>{"1", "x\ny"}));
  EXPECT_EQ(tables[1].rows[2], (std::vector<std::string>{"c", ""}));
  EXPECT_EQ(tables[2].rows[1][0], "表");
  EXPECT_TRUE(find_tables("# 只有标题\n\n- 列表\n")->empty());
}

// Expected names show the rules. The characters / [ ] : ? are dropped, and a repeated name gets "
// (2)". An empty heading or "History" becomes 表格 plus the 1-based table number. Names are cut to
// 31 characters, and surrounding quotes are removed.
TEST(SheetNames, AreValidAndUnique) {
  std::vector<MarkdownTable> tables(6);
  tables[0].heading = "收入/成本 [2024]: 汇总?";
  tables[1].heading = "收入/成本 [2024]: 汇总?";
  tables[2].heading = "";
  tables[3].heading = std::string(40, 'x');
  tables[4].heading = "'引号'";
  tables[5].heading = "History";
  const auto names = sheet_names(tables);
  EXPECT_EQ(names[0], "收入成本 2024 汇总");
  EXPECT_EQ(names[1], "收入成本 2024 汇总 (2)");
  EXPECT_EQ(names[2], "表格3");
  EXPECT_EQ(names[3], std::string(31, 'x'));
  EXPECT_EQ(names[4], "引号");
  EXPECT_EQ(names[5], "表格6");
}

// Each table counts its lines, delimiter row included, times its column count. The first case has
// 4 lines of width 2, giving 8, and the quoted case has 5 lines of width 3, giving 15. The last
// case gives 2×1 + 3×2 = 8.
TEST(CountTableCells, BoundsWhatTheReaderWouldBuild) {
  struct Case {
    std::string markdown;
    std::size_t tables;
    std::size_t cells;
    std::size_t widest;
  };
  const Case cases[] = {
      {"| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 |\n\ntext\n", 1, 8, 2},
      // Every line up to a blank one may become a padded row, also inside quotes.
      {"> | a | b | c |\n> |---|---|---|\n> x\ny\nz\n", 1, 15, 3},
      // Setext underlines and rules are not delimiter rows; a delimiter after a blank line is
      // not one either.
      {"Title\n---\n\n---\n\n|---|\n", 0, 0, 0},
      {"| a |\n|---|\n\n| b | c |\n| --- | --- |\n| 1 | 2 |\n", 2, 8, 2},
  };
  for (const auto& c : cases) {
    const TableCensus census = count_table_cells(c.markdown);
    EXPECT_EQ(census.tables, c.tables) << c.markdown;
    EXPECT_EQ(census.cells, c.cells) << c.markdown;
    EXPECT_EQ(census.widest, c.widest) << c.markdown;
  }
  // The census never counts fewer cells than the reader makes.
  const std::string answer = "| a | b | c |\n|---|---|---|\n| 1 |\n| 2 | 3 |\nx\n";
  const auto tables = find_tables(answer);
  ASSERT_TRUE(tables && tables->size() == 1);
  std::size_t built = 0;
  for (const auto& row : tables->front().rows) built += row.size();
  EXPECT_GE(count_table_cells(answer).cells, built);
}

// Lines before the delimiter row, or after a blank line, are left as they are. A last body line
// without a newline is trimmed too.
TEST(WithoutCellsPastHeader, CutsOnlyCellsTheReaderDrops) {
  std::string long_row = "| 1 | 2 |";
  for (int i = 0; i < 5000; ++i) long_row += " x |";
  const struct {
    std::string markdown;
    std::string expected;
  } cases[] = {
      {"| a | b |\n|---|---|\n| 1 | 2 | 3 | 4 | 5 |\nno | pipe | lead | here | more\n",
       "| a | b |\n|---|---|\n| 1 | 2 | 3 |\nno | pipe | lead | here |\n"},
      // Escaped pipes divide nothing; CR LF stays; quoted tables too.
      {"> | a |\r\n> |---|\r\n> | \\| | b | c | d |\r\n",
       "> | a |\r\n> |---|\r\n> | \\| | b |\r\n"},
      // Outside tables (before the delimiter row, after a blank line) nothing changes.
      {"| a | b | c | d |\n\n| a |\n|---|\n\n| 1 | 2 | 3 | 4 |\n",
       "| a | b | c | d |\n\n| a |\n|---|\n\n| 1 | 2 | 3 | 4 |\n"},
      {"| a |\n|---|\n| 1 | 2 | 3", "| a |\n|---|\n| 1 | 2 |"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_cells_past_header(c.markdown), c.expected);
  // What the reader makes of the tables is the same.
  const std::string answer = "# 表\n\n| a | b |\n|---|---|\n" + long_row + "\n| `c|d` | e | f |\n";
  const auto whole = find_tables(answer);
  const auto cut = find_tables(without_cells_past_header(answer));
  ASSERT_TRUE(whole && cut && whole->size() == 1 && cut->size() == 1);
  EXPECT_EQ(whole->front().rows, cut->front().rows);
  EXPECT_EQ(cut->front().rows[1], (std::vector<std::string>{"1", "2"}));
  EXPECT_LT(without_cells_past_header(answer).size(), 200u);
}

// The stop callback returns true at once, so writing 20,000 rows must report stopped and not ok.
// The output path is removed whatever was written.
TEST(WriteWorkbook, GivesUpWhenAsked) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / "quorv-excel-stop-test.xlsx";
  std::string answer = "| a | b |\n|---|---|\n";
  for (int i = 0; i < 20000; ++i) answer += "| 1 | 2 |\n";
  const auto result = write_workbook(answer, out, [] { return true; });
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.stopped);
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace quorv::service
