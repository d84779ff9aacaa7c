#pragma once
// The title a Word document shows in its properties (and Word in its title bar and file lists):
// the answer's first heading.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorv::service {

// The text of the first heading of a Markdown text, without its marks; empty when it has none.
std::string first_heading_text(std::string_view markdown);

// Sets the title property (dc:title of docProps/core.xml) of the Word file at `docx`. Empty on
// success, else the error.
std::string set_docx_title(const std::filesystem::path& docx, const std::string& title);

}  // namespace quorv::service
