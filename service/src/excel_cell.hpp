#pragma once
// What an Excel cell keeps of a Markdown table cell besides its text: bold and italic stretches
// (written as rich text) and a link (written as a hyperlink showing the cell's text).
#include <string>
#include <vector>

struct cmark_node;

namespace quorv::service {

struct CellRun {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool operator==(const CellRun&) const = default;
};

struct CellMarkup {
  std::vector<CellRun> runs;  // the cell's text in stretches of one emphasis; empty for none
  std::string link;           // the first http, https or mailto address in the cell
  bool emphasised() const;    // some stretch is bold or italic
};

// The markup of a table cell node; its runs together read as the cell's trimmed text.
CellMarkup read_cell_markup(cmark_node* cell);

}  // namespace quorv::service
