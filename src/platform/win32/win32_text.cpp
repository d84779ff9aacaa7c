/*
 * Converts between UTF-16 and UTF-8 for Win32 calls and turns error codes into text. The UTF-16 to
 * UTF-8 direction is coded by hand; the other direction asks MultiByteToWideChar for the length,
 * then fills a buffer of that length. system_error_text builds on utf8_from_wide.
 */
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {

std::string utf8_from_wide(std::wstring_view wide) {
  // Done by hand rather than with WideCharToMultiByte, whose handling of lone surrogates differs
  // between Windows versions (dropped, kept as CESU bytes or replaced).
  std::string out;
  // Three bytes per unit is the most needed: a BMP unit takes at most 3 bytes, and a surrogate
  // pair of 2 units takes 4.
  out.reserve(wide.size() * 3);
  auto put = [&out](char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Casting through char16_t keeps each unit in 0..0xFFFF, whatever the sign of wchar_t.
    const char32_t unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // e.g. 0xD83D, 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the four bytes
        // F0 9F 98 80.
        put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    put(unit >= 0xD800 && unit <= 0xDFFF ? char32_t{0xFFFD} : unit);
  }
  return out;
}

std::wstring wide_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) {
    text = utf8_from_wide(std::wstring_view(buffer, length));
    // System texts end with a line break; it is stripped so the text can be joined into a longer
    // message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace quorv::win32
