#include "xml_depth.hpp"

namespace quorv::service {
namespace {

// The position just past `end` from `from`, or the text's end.
std::size_t past(std::string_view xml, std::size_t from, std::string_view end) {
  const auto at = xml.find(end, from);
  return at == std::string_view::npos ? xml.size() : at + end.size();
}

}  // namespace

bool xml_nests_deeper_than(std::string_view xml, std::size_t max_depth) {
  std::size_t depth = 0;
  std::size_t i = 0;
  while ((i = xml.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("<!--")) {
      i = past(xml, i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = past(xml, i + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      i = past(xml, i + 2, "?>");
    } else if (rest.starts_with("<!")) {
      i = past(xml, i + 2, ">");
    } else if (rest.starts_with("</")) {
      if (depth > 0) --depth;
      i = past(xml, i + 2, ">");
    } else {
      // A start tag: up to its closing ">" outside quotes; "/>" closes it at once.
      std::size_t j = i + 1;
      char quote = 0;
      for (; j < xml.size(); ++j) {
        const char c = xml[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (depth + 1 > max_depth) return true;
      // "<x/>" ends where it starts.
      const bool empty_element = j < xml.size() && j > i + 1 && xml[j - 1] == '/';
      if (!empty_element) ++depth;
      i = j + 1;
    }
  }
  return false;
}

}  // namespace quorv::service
