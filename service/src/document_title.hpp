#pragma once
// The one title of a converted answer: its files are named after it and it is the title property
// of the Word and PDF documents.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorv::service {

inline constexpr std::size_t kMaxTitleCodePoints = 40;

// The text of the first heading that is not a speaker's label ("### 我：", "### 助手："); else the
// first sentence of the first paragraph of text. At most kMaxTitleCodePoints code points, cut
// between words of Latin text and between characters of Chinese. Empty when the answer has no
// text to take it from (only code, tables or formulas). Only the first 32 KB are read.
std::string document_title(std::string_view markdown);

}  // namespace quorv::service
