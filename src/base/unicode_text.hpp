#pragma once
// Small UTF-8 helpers for the classification rules, which speak of Unicode white space but work on
// the UTF-8 text the clipboard gives. Bytes that are not valid UTF-8 count as one non-space
// character each, so a damaged text is still classified without reading past its end.
#include <cstddef>
#include <string_view>

namespace quorv {

// Length in bytes of the white-space character starting at `pos`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t pos);
// Length in bytes of the white-space character ending right before `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end);

std::string_view trim_white_space(std::string_view text);

// Position of the first white-space character at or after `from`, or text.size().
std::size_t find_white_space(std::string_view text, std::size_t from);

}  // namespace quorv
