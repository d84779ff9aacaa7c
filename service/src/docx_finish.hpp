#pragma once
// The last touches pandoc's Word writer does not make: tables laid out from their content (the
// header row repeated on every page, rows kept whole), page numbers in the footer, quiet styles
// for the reasoning box and deeper quotes, and the document's title property.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorv::service {

// document.xml with every table sized from its content, set in `body_points`: columns get the
// room their text needs, and no column gets less than its longest word or number (unless even
// those do not fit the text width). The first row repeats on each page; rows are not split
// across pages.
std::string arrange_tables(std::string_view document_xml, double body_points);

// styles.xml with the looks of the styles the text filter asks for ("Thinking", "Quote 2", ...),
// unless the template defines them itself.
std::string quiet_styles(std::string_view styles_xml);

// Applies the above to the Word file at `docx`, adds a centred "page / pages" footer when the
// template has none, and sets the title property. Empty on success, else the error.
std::string finish_docx(const std::filesystem::path& docx, const std::string& title);

}  // namespace quorv::service
