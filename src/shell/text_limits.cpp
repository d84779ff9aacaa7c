#include "shell/text_limits.hpp"

namespace quorv {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length a lead byte announces: 1 for ASCII and for bytes that cannot start a character.
std::size_t announced_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  if (!is_continuation(static_cast<unsigned char>(text[max_bytes])))
    return text.substr(0, max_bytes);
  // The cut falls on a continuation byte: find the lead byte of its character (at most three back).
  std::size_t start = max_bytes;
  for (int back = 0; back < 3 && start > 0; ++back) {
    --start;
    const auto c = static_cast<unsigned char>(text[start]);
    if (is_continuation(c)) continue;
    if (start + announced_length(c) > max_bytes) return text.substr(0, start);
    break;
  }
  return text.substr(0, max_bytes);
}

std::string shortened(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::string out(utf8_prefix(text, max_bytes));
  out += "… (";
  out += std::to_string(text.size());
  out += " bytes)";
  return out;
}

}  // namespace quorv
