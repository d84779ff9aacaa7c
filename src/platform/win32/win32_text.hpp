#pragma once
// UTF-8 ⇄ UTF-16 at the edge of the Win32 API, and the system's text for an error code.
#include "platform/win32/win32_api.hpp"

#include <string>
#include <string_view>

namespace quorv::win32 {

// Unpaired surrogates become U+FFFD; the whole input is converted, NULs included.
std::string utf8_from_wide(std::wstring_view wide);
// Invalid UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

// FormatMessage's text for `code` (GetLastError or an HRESULT), without the trailing line break.
std::string system_error_text(DWORD code);

}  // namespace quorv::win32
