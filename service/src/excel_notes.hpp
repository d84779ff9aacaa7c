#pragma once
// The text of an answer outside its tables (its title, explanations, lists, code), in reading
// order, for the workbook's first sheet "说明": an Excel file made from an answer drops nothing of
// it. Each table appears there as a line leading to its own sheet.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::service {

inline constexpr const char* kNotesSheetName = "说明";

struct NoteLine {
  enum class Kind { heading, text, code, table };
  Kind kind = Kind::text;
  std::string text;       // for a table: empty
  int level = 0;          // heading level
  std::size_t table = 0;  // for a table: its index among the answer's tables (reading order)
  bool operator==(const NoteLine&) const = default;
};

std::vector<NoteLine> notes_outside_tables(std::string_view markdown);

// Whether the notes hold any text besides the tables' own lines.
bool has_text(const std::vector<NoteLine>& notes);

}  // namespace quorv::service
