#pragma once
// Writes the cells of the workbook's table sheets so that nothing is lost on the way to Excel:
// numbers keep their thousands separators and decimals as number formats, digit runs a number
// cannot hold exactly (identity and card numbers) and codes with leading zeros stay text without
// Excel's "number stored as text" warning, links become hyperlinks showing the cell's text, and
// bold and italic stretches become rich text.
#include <xlsxwriter.h>

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "excel_cell.hpp"

namespace quorv::service {

class CellWriter {
 public:
  explicit CellWriter(lxw_workbook* workbook);

  // Starts a sheet of these rows (the first is the header): the numbers of one column share one
  // number format, the widest of the styles they are written in (grouped when any is, as many
  // decimals as the most precise), so a column reads alike.
  void begin_sheet(const std::vector<std::vector<std::string>>& rows);
  // One cell of a table; the header row is bold on a tinted fill.
  lxw_error write(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text,
                  const CellMarkup& markup, bool header);
  // Ends a sheet: digit texts it holds are not flagged by Excel.
  lxw_error finish_sheet(lxw_worksheet* sheet);

  lxw_format* text_format() const { return text_; }

 private:
  lxw_format* number_format(bool grouped, bool percent, int decimals);
  lxw_format* emphasis_format(bool bold, bool italic, bool whole_cell);

  lxw_workbook* workbook_;
  lxw_format* header_;
  lxw_format* text_;
  lxw_format* link_;
  std::map<std::tuple<bool, bool, int>, lxw_format*> numbers_;
  std::map<std::tuple<bool, bool, bool>, lxw_format*> emphasis_;
  bool digit_text_in_sheet_ = false;
  struct ColumnStyle {
    bool grouped = false;
    int decimals = 0;
  };
  // Per column: [0] for plain numbers, [1] for percentages.
  std::vector<std::array<ColumnStyle, 2>> columns_;
};

}  // namespace quorv::service
