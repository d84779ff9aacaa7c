#pragma once
// The workbook's first sheet "说明": the answer's text outside its tables, in reading order, with a
// line leading to each table's own sheet where the table stood.
#include <xlsxwriter.h>

#include <string>
#include <vector>

#include "excel_notes.hpp"

namespace quorv::service {

// `table_sheets`: the sheet name of each table, in reading order. Empty on success, else what
// went wrong.
std::string write_notes_sheet(lxw_workbook* workbook, const std::string& sheet_name,
                              const std::vector<NoteLine>& notes,
                              const std::vector<std::string>& table_sheets);

}  // namespace quorv::service
