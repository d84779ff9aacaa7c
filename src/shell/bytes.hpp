#pragma once
// Byte buffers on the bridge: {"$bytes": "<base64>"} (compact) or a JSON array of numbers 0-255.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace quorv {

inline constexpr std::string_view kBytesTag = "$bytes";

std::string base64_encode(std::string_view bytes);
// Standard alphabet, padding optional; anything else is an error.
Result<std::string> base64_decode(std::string_view text);

bool is_compact_bytes(const Json& value);
Json bytes_to_json(std::string_view bytes);
// Accepts both forms; the error says what was wrong (without the key, which the caller adds).
Result<std::string> bytes_from_json(const Json& value);

}  // namespace quorv
