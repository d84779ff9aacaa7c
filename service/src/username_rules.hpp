#pragma once
// The user-name rules the program itself checks before sending a change: 2 to 20 UTF-16 code
// units, only CJK ideographs U+4E00..U+9FA5, ASCII letters and digits.
#include <optional>
#include <string>
#include <string_view>

namespace quorv::service {

// Leading and trailing white space removed (ASCII blanks and the common Unicode ones).
std::string trim_blanks(std::string_view text);

// The refusal message for a trimmed name, or nothing when the name is acceptable.
std::optional<std::string> username_problem(std::string_view trimmed_name);

// Passwords: 6 to 64 characters, no control characters.
std::optional<std::string> password_problem(std::string_view password);

}  // namespace quorv::service
