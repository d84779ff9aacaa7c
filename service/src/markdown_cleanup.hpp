#pragma once
// Chat answers write math as \(..\) and \[..\]; the Word converter reads dollar math. This turns
// the former into the latter outside fenced code blocks and inline code, and normalises line ends.
#include <string>
#include <string_view>

namespace quorv::service {

std::string clean_markdown(std::string_view markdown);

}  // namespace quorv::service
