#pragma once
// UTF-8 text helpers shared by the converters and the file store.
#include <cstddef>
#include <string>

namespace quorv::service {

// Cuts a UTF-8 text to at most `max` code points.
inline std::string cut_code_points(const std::string& text, std::size_t max) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == max) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

}  // namespace quorv::service
