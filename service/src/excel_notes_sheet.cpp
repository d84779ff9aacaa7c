#include "excel_notes_sheet.hpp"

#include <algorithm>
#include <cmath>

#include "utf8_text.hpp"

namespace quorv::service {
namespace {

// A sheet name inside a formula-style reference: quoted, with its quotes doubled.
std::string sheet_reference(const std::string& name) {
  std::string quoted = "'";
  for (char c : name) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'!A1";
}

// A line longer than a cell holds continues in the rows below it: nothing is cut.
std::vector<std::string> cell_pieces(const std::string& text) {
  constexpr std::size_t kPiece = 32'000;  // code points, under Excel's 32,767
  std::vector<std::string> pieces;
  std::string rest = text;
  do {
    std::string piece = cut_code_points(rest, kPiece);
    rest.erase(0, piece.size());
    pieces.push_back(std::move(piece));
  } while (!rest.empty());
  return pieces;
}

constexpr double kColumnCharacters = 100;
constexpr double kLineHeight = 15;  // points per line of 11-point text

// Lines a wrapped cell of the notes column shows: each line of the text, and each stretch of a
// line wider than the column (a CJK character is two characters wide).
int shown_lines(std::string_view text) {
  int lines = 0;
  double width = 0;
  auto end_line = [&] {
    lines += std::max(1, static_cast<int>(std::ceil(width / (kColumnCharacters - 5))));
    width = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      end_line();
    } else if ((c & 0xC0) != 0x80) {
      width += c >= 0xE0 ? 2 : 1;
    }
  }
  end_line();
  return lines;
}

}  // namespace

std::string write_notes_sheet(lxw_workbook* workbook, const std::string& sheet_name,
                              const std::vector<NoteLine>& notes,
                              const std::vector<std::string>& table_sheets) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, sheet_name.c_str());
  if (sheet == nullptr) return "cannot add the sheet " + sheet_name;
  lxw_format* text = workbook_add_format(workbook);
  format_set_text_wrap(text);
  format_set_align(text, LXW_ALIGN_VERTICAL_TOP);
  lxw_format* code = workbook_add_format(workbook);
  format_set_text_wrap(code);
  format_set_align(code, LXW_ALIGN_VERTICAL_TOP);
  format_set_font_name(code, "Consolas");
  format_set_bg_color(code, 0xF6F8FA);
  lxw_format* link = workbook_add_format(workbook);
  format_set_font_color(link, 0x0563C1);
  format_set_underline(link, LXW_UNDERLINE_SINGLE);
  std::vector<lxw_format*> headings;
  for (double size : {16.0, 14.0, 12.0}) {
    lxw_format* heading = workbook_add_format(workbook);
    format_set_bold(heading);
    format_set_font_size(heading, size);
    format_set_text_wrap(heading);
    headings.push_back(heading);
  }
  if (worksheet_set_column(sheet, 0, 0, 100, text) != LXW_NO_ERROR) return "column width";

  lxw_row_t row = 0;
  for (const auto& line : notes) {
    lxw_error error = LXW_NO_ERROR;
    switch (line.kind) {
      case NoteLine::Kind::heading: {
        const auto level = static_cast<std::size_t>(std::clamp(line.level, 1, 3));
        error = worksheet_write_string(sheet, row, 0, line.text.c_str(), headings[level - 1]);
        break;
      }
      case NoteLine::Kind::code:
      case NoteLine::Kind::text: {
        const auto pieces = cell_pieces(line.text);
        for (std::size_t i = 0; i < pieces.size() && error == LXW_NO_ERROR; ++i) {
          if (i > 0) ++row;
          lxw_format* format = line.kind == NoteLine::Kind::code ? code : text;
          error = worksheet_write_string(sheet, row, 0, pieces[i].c_str(), format);
          // Tall enough to read every line: rows do not grow by themselves in every reader.
          const int lines = shown_lines(pieces[i]);
          if (error == LXW_NO_ERROR && lines > 1) {
            error = worksheet_set_row(sheet, row, std::min(409.0, lines * kLineHeight), nullptr);
          }
        }
        break;
      }
      case NoteLine::Kind::table: {
        if (line.table >= table_sheets.size()) continue;
        const std::string& target = table_sheets[line.table];
        const std::string label = "→ 表格见工作表“" + target + "”";
        const std::string address = "internal:" + sheet_reference(target);
        error =
            worksheet_write_url_opt(sheet, row, 0, address.c_str(), link, label.c_str(), nullptr);
        if (error != LXW_NO_ERROR) {
          error = worksheet_write_string(sheet, row, 0, label.c_str(), nullptr);
        }
        break;
      }
    }
    if (error != LXW_NO_ERROR) {
      return "note row " + std::to_string(row + 1) + ": " + lxw_strerror(error);
    }
    ++row;
  }
  return {};
}

}  // namespace quorv::service
