#pragma once
// Markdown tables to an Excel workbook: one sheet per table, named after the heading above it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::service {

struct MarkdownTable {
  std::string heading;  // the nearest heading above the table; empty when none
  std::vector<std::vector<std::string>> rows;  // the first row is the header
};

std::vector<MarkdownTable> find_tables(std::string_view markdown);

// A cell's text read as a number: "1,234.5" -> 1234.5, "12.5%" -> 0.125 (percent format).
struct CellNumber {
  double value = 0;
  bool percent = false;
  int decimals = 0;
};
std::optional<CellNumber> parse_cell_number(std::string_view text);

// Sheet names: Excel's forbidden characters removed, at most 31 characters, unique.
std::vector<std::string> sheet_names(const std::vector<MarkdownTable>& tables);

struct ExcelResult {
  bool ok = false;
  std::string message;  // the refusal for the user, or the failure for the log
  bool user_error = false;
};
ExcelResult write_workbook(std::string_view markdown, const std::filesystem::path& out);

inline constexpr const char* kNoTablesMessage =
    "内容中没有表格，无法转换为 Excel。请选择包含表格的回答，或改用其他格式";

}  // namespace quorv::service
