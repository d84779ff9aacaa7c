#pragma once
// Texts a page sent, quoted back in error texts and diagnostics: never cut inside a UTF-8
// character, and never echoed whole when they are large.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorv {

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// character (a malformed sequence counts as single bytes).
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// `text` as it goes into an error text: whole when it is short, else cut on a character boundary
// and followed by "…" and its full length ("https://exa… (20971520 bytes)").
std::string shortened(std::string_view text, std::size_t max_bytes = 200);

}  // namespace quorv
