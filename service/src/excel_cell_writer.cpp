/*
 * Writes Markdown table cells into libxlsxwriter worksheets. The constructor makes the fixed
 * header, text and link formats; number and emphasis formats are created on first use and cached
 * by their settings, so a workbook holds one format per combination. For each sheet, begin_sheet
 * runs before its cells are written and gives every column one number style, kept apart for
 * percentages and other numbers. write then picks, in order, header, number, link, emphasised text
 * or plain text, and finish_sheet turns off Excel's number-stored-as-text warning when such text
 * was written, clearing that flag for the next sheet.
 */
#include "excel_cell_writer.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "excel_converter.hpp"

namespace quorv::service {
namespace {

constexpr lxw_color_t kHeaderFill = 0xD9E2F3;
constexpr lxw_color_t kLinkColour = 0x0563C1;

// Text Excel would take for a number (and warn about when stored as text).
bool looks_numeric(const std::string& text) {
  // Example: "12-34" passes, being digits and a hyphen, while "abc" and "%" do not. write asks
  // this only after parse_cell_number gave nothing.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isdigit(c) || c == ',' || c == '.' || c == '-' || c == '+' || c == '%';
  }) && std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_bare_web_address(const std::string& text) {
  return (text.starts_with("http://") || text.starts_with("https://")) &&
         text.find_first_of(" \t\n") == std::string::npos;
}

std::string joined(const CellMarkup& markup) {
  std::string all;
  for (const auto& run : markup.runs) all += run.text;
  return all;
}

}  // namespace

CellWriter::CellWriter(lxw_workbook* workbook) : workbook_(workbook) {
  header_ = workbook_add_format(workbook);
  format_set_bold(header_);
  format_set_bg_color(header_, kHeaderFill);
  format_set_border(header_, LXW_BORDER_THIN);
  format_set_text_wrap(header_);
  format_set_align(header_, LXW_ALIGN_VERTICAL_CENTER);
  text_ = workbook_add_format(workbook);
  format_set_border(text_, LXW_BORDER_THIN);
  format_set_text_wrap(text_);
  format_set_align(text_, LXW_ALIGN_VERTICAL_TOP);
  link_ = workbook_add_format(workbook);
  format_set_border(link_, LXW_BORDER_THIN);
  format_set_text_wrap(link_);
  format_set_align(link_, LXW_ALIGN_VERTICAL_TOP);
  format_set_font_color(link_, kLinkColour);
  format_set_underline(link_, LXW_UNDERLINE_SINGLE);
}

lxw_format* CellWriter::number_format(bool grouped, bool percent, int decimals) {
  // Clamping bounds the cache key; a request for 14 decimals gets 10.
  decimals = std::clamp(decimals, 0, 10);
  // operator[] leaves a null entry on first use, which is filled below. Example: grouped, percent
  // and 2 decimals give "#,##0.00%"; ungrouped whole numbers give "0", which is not set.
  auto& format = numbers_[{grouped, percent, decimals}];
  if (format != nullptr) return format;
  std::string pattern = grouped ? "#,##0" : "0";
  if (decimals > 0) pattern += "." + std::string(static_cast<std::size_t>(decimals), '0');
  if (percent) pattern += "%";
  format = workbook_add_format(workbook_);
  // A plain whole number keeps Excel's general format.
  if (grouped || percent || decimals > 0) format_set_num_format(format, pattern.c_str());
  format_set_border(format, LXW_BORDER_THIN);
  format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
  return format;
}

lxw_format* CellWriter::emphasis_format(bool bold, bool italic, bool whole_cell) {
  // Whole-cell formats carry the border, wrap and alignment a cell needs; fragment formats for
  // rich strings set only the font.
  auto& format = emphasis_[{bold, italic, whole_cell}];
  if (format != nullptr) return format;
  format = workbook_add_format(workbook_);
  if (bold) format_set_bold(format);
  if (italic) format_set_italic(format);
  if (whole_cell) {
    format_set_border(format, LXW_BORDER_THIN);
    format_set_text_wrap(format);
    format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
  }
  return format;
}

void CellWriter::begin_sheet(const std::vector<std::vector<std::string>>& rows) {
  columns_.clear();
  // Row 0 is the header and is skipped. Example: values "1,200" and "3.5" in one column make it
  // grouped with 1 decimal, so both show as "#,##0.0".
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const auto number = parse_cell_number(rows[r][c]);
      if (!number) continue;
      // columns_ grows only when a number is found, so it can be shorter than a row; write then
      // falls back to the cell's own style.
      if (columns_.size() <= c) columns_.resize(c + 1);
      ColumnStyle& style = columns_[c][number->percent ? 1 : 0];
      style.grouped = style.grouped || number->grouped;
      style.decimals = std::max(style.decimals, number->decimals);
    }
  }
}

lxw_error CellWriter::write(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col,
                            const std::string& text, const CellMarkup& markup, bool header) {
  if (header) return worksheet_write_string(sheet, row, col, text.c_str(), header_);
  if (const auto number = parse_cell_number(text)) {
    ColumnStyle style{number->grouped, number->decimals};
    if (col < columns_.size()) style = columns_[col][number->percent ? 1 : 0];
    return worksheet_write_number(sheet, row, col, number->value,
                                  number_format(style.grouped, number->percent, style.decimals));
  }
  if (looks_numeric(text)) digit_text_in_sheet_ = true;
  // A Markdown link comes first; otherwise a bare web address in the text becomes its own link.
  const std::string link = !markup.link.empty()        ? markup.link
                           : is_bare_web_address(text) ? text
                                                       : std::string();
  // The cell shows its text; when writing the link fails, the cell is written as text below
  // instead.
  if (!link.empty() && worksheet_write_url_opt(sheet, row, col, link.c_str(), link_, text.c_str(),
                                               nullptr) == LXW_NO_ERROR) {
    return LXW_NO_ERROR;
  }
  // Emphasis is kept when the runs are the cell's whole text (not cut to fit Excel).
  if (markup.emphasised() && joined(markup) == text) {
    // A single run is written as a plain string in a whole-cell emphasis format.
    if (markup.runs.size() == 1) {
      const auto& run = markup.runs.front();
      return worksheet_write_string(sheet, row, col, text.c_str(),
                                    emphasis_format(run.bold, run.italic, true));
    }
    // Plain runs get a null fragment format; the pointer list ends with a null, and the run texts
    // stay alive until the call returns, the cast only matching the library's parameter type.
    std::vector<lxw_rich_string_tuple> fragments(markup.runs.size());
    std::vector<lxw_rich_string_tuple*> pointers;
    for (std::size_t i = 0; i < markup.runs.size(); ++i) {
      const auto& run = markup.runs[i];
      fragments[i].format =
          run.bold || run.italic ? emphasis_format(run.bold, run.italic, false) : nullptr;
      fragments[i].string = const_cast<char*>(run.text.c_str());
      pointers.push_back(&fragments[i]);
    }
    pointers.push_back(nullptr);
    // text_ gives the cell its border and wrapping; if the rich string is refused, the plain
    // string below is written.
    if (worksheet_write_rich_string(sheet, row, col, pointers.data(), text_) == LXW_NO_ERROR) {
      return LXW_NO_ERROR;
    }
  }
  return worksheet_write_string(sheet, row, col, text.c_str(), text_);
}

lxw_error CellWriter::finish_sheet(lxw_worksheet* sheet) {
  // The flag is cleared before returning so each sheet starts unflagged.
  const bool flagged = digit_text_in_sheet_;
  digit_text_in_sheet_ = false;
  if (!flagged) return LXW_NO_ERROR;
  // The range covers every cell Excel allows on a sheet.
  return worksheet_ignore_errors(sheet, LXW_IGNORE_NUMBER_STORED_AS_TEXT, "A1:XFD1048576");
}

}  // namespace quorv::service
