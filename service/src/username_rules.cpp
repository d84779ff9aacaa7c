/*
 * Validates user names and passwords and trims white space, all on code points decoded from UTF-8.
 * Each check refuses the input, or returns it unchanged, when the decoder reports malformed text.
 */
#include "username_rules.hpp"

#include <cstdint>
#include <vector>

namespace quorv::service {
namespace {

// Decodes UTF-8; false on a malformed sequence.
bool decode_utf8(std::string_view text, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A lead byte whose continuation bytes would run past the end of the text counts as malformed.
    if (i + static_cast<std::size_t>(extra) >= text.size() && extra > 0) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are refused, so each accepted code
    // point re-encodes to exactly the bytes it came from.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

bool is_blank(char32_t cp) {
  return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

std::size_t utf8_length(char32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

}  // namespace

std::string trim_blanks(std::string_view text) {
  std::vector<char32_t> cps;
  // Invalid UTF-8 comes back unchanged. Byte counts come from re-encoding, which matches the
  // input. For a space, "ab", then U+3000, the front skip is 1 and the back skip is 3.
  if (!decode_utf8(text, cps)) return std::string(text);
  std::size_t begin = 0;
  std::size_t end = cps.size();
  std::size_t skip_front = 0;
  while (begin < end && is_blank(cps[begin])) skip_front += utf8_length(cps[begin++]);
  std::size_t skip_back = 0;
  while (end > begin && is_blank(cps[end - 1])) skip_back += utf8_length(cps[--end]);
  return std::string(text.substr(skip_front, text.size() - skip_front - skip_back));
}

std::optional<std::string> username_problem(std::string_view name) {
  std::vector<char32_t> cps;
  const bool valid = decode_utf8(name, cps);
  std::size_t units = 0;
  // Code points above U+FFFF count as two units. Malformed text is measured in bytes instead, and
  // the length message comes before the character message.
  for (char32_t cp : cps) units += cp > 0xFFFF ? 2 : 1;
  if (!valid) units = name.size();
  if (units < 2 || units > 20) return "用户名长度应在2-20个字符之间";
  if (!valid) return "用户名只能包含中文、英文字母和数字";
  for (char32_t cp : cps) {
    const bool ok = (cp >= 0x4E00 && cp <= 0x9FA5) || (cp >= 'A' && cp <= 'Z') ||
                    (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9');
    if (!ok) return "用户名只能包含中文、英文字母和数字";
  }
  return std::nullopt;
}

std::optional<std::string> password_problem(std::string_view password) {
  std::vector<char32_t> cps;
  if (!decode_utf8(password, cps)) return "密码包含无效字符";
  // Length counts code points. Only C0 controls and DEL are refused, so spaces and non-ASCII
  // characters pass.
  if (cps.size() < 6 || cps.size() > 64) return "密码长度应在6-64个字符之间";
  for (char32_t cp : cps) {
    if (cp < 0x20 || cp == 0x7F) return "密码包含无效字符";
  }
  return std::nullopt;
}

}  // namespace quorv::service
