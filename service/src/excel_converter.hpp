#pragma once
// Markdown tables to an Excel workbook: one sheet per table, named after the heading above it.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "excel_cell.hpp"

namespace quorv::service {

struct MarkdownTable {
  std::string heading;  // the nearest heading above the table; empty when none
  std::vector<std::vector<std::string>> rows;   // the first row is the header
  std::vector<std::vector<CellMarkup>> markup;  // each cell's emphasis and link, as `rows`
};

// Asked now and then during long work; true gives up (the client left, the time is up).
using StopCheck = std::function<bool()>;

// Every table of the answer; nothing when `should_stop` gave up first.
std::optional<std::vector<MarkdownTable>> find_tables(std::string_view markdown,
                                                      const StopCheck& should_stop = {});

// The Markdown reader pads every row to its header's width, so a wide header over many short
// lines costs columns x lines cells whatever the answer's size. These bounds keep that work (and
// the reader's cost per row, which grows with the square of the columns) proportionate.
inline constexpr std::size_t kMaxTableCells = 250'000;
inline constexpr std::size_t kMaxTableColumns = 1024;
inline constexpr std::size_t kMaxTables = 200;

// Counted from the text alone, before anything is built: an upper bound of what the reader
// would make of the tables.
struct TableCensus {
  std::size_t tables = 0;
  std::size_t cells = 0;  // after padding every row to its header's width
  std::size_t widest = 0;
};
TableCensus count_table_cells(std::string_view markdown);
// The answer with every table row cut after one cell more than its header has: the reader drops
// those cells anyway, but takes time quadratic in a row's cells to do so.
std::string without_cells_past_header(std::string_view markdown);
// The refusal for an answer whose tables are too large to convert, or nothing.
std::optional<std::string> table_size_problem(std::string_view markdown);

// A cell's text read as a number: "1,234.5" -> 1234.5, "12.5%" -> 0.125 (percent format). Digit
// runs with 16 or more significant digits (identity and card numbers) are not numbers: a double
// would lose their last digits.
struct CellNumber {
  double value = 0;
  bool percent = false;
  int decimals = 0;
  bool grouped = false;  // written with thousands separators
};
std::optional<CellNumber> parse_cell_number(std::string_view text);

// Sheet names: Excel's forbidden characters removed, at most 31 characters, unique.
std::vector<std::string> sheet_names(const std::vector<MarkdownTable>& tables);

struct ExcelResult {
  bool ok = false;
  std::string message;  // the refusal for the user, or the failure for the log
  bool user_error = false;
  bool stopped = false;  // `should_stop` gave up
  // What did not fit into Excel's limits and was cut, one sentence each; the workbook lists them
  // on a sheet of its own.
  std::vector<std::string> cuts;
};
ExcelResult write_workbook(std::string_view markdown, const std::filesystem::path& out,
                           const StopCheck& should_stop = {});

// Excel's own limits (a cell holds at most 32,767 characters).
inline constexpr std::size_t kExcelCellCharacters = 32'767;
inline constexpr std::size_t kExcelRows = 1'048'576;
inline constexpr std::size_t kExcelColumns = 16'384;

inline constexpr const char* kNoTablesMessage =
    "内容中没有表格，无法转换为 Excel。请选择包含表格的回答，或改用其他格式";
inline constexpr const char* kCutsSheetName = "截断说明";

}  // namespace quorv::service
