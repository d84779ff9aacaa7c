#pragma once
// A small Word package written the way a Chinese-locale word processor writes one: numeric style
// ids, theme fonts for East-Asian text, and no styles for code, quotes or tables.
#include <map>
#include <string>

namespace quorv::service::test {

std::string make_zip(const std::map<std::string, std::string>& entries);
std::string foreign_docx();
extern const char* const kForeignStyles;

}  // namespace quorv::service::test
