/*
 * Converts between bytes and standard base64, and between byte buffers and the bridge's two JSON
 * forms. A decode table built at compile time from the alphabet maps each character to its six-bit
 * value or to -1. Encoding always pads with '='. Decoding strips up to two trailing '=' and
 * refuses every other character outside the alphabet. bytes_from_json tries the compact {"$bytes":
 * text} object first, then a JSON array of integers.
 */
#include "shell/bytes.hpp"

#include <array>
#include <cstdint>

namespace quorv {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // Every entry starts at -1, so '=', whitespace and any byte outside the alphabet fail the
  // decode.
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes gives four characters; for example, 5 bytes give (5 + 2) /
  // 3 * 4 = 8.
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t o = 0;
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form a 24-bit value that is cut into four six-bit alphabet indices.
    const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // One or two bytes remain; for example, the single byte 'M' (0x4D) gives indices 19 and 16, so
  // the output is "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{p[i]} << 16;
    if (rest == 2) v |= std::uint32_t{p[i + 1]} << 8;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  std::size_t length = text.size();
  while (length > 0 && text[length - 1] == '=') --length;
  // Three or more '=' are refused, for example "TQ===".
  if (text.size() - length > 2) return fail("invalid base64: too much padding");
  // A final group of one character holds only 6 bits, which cannot make a byte.
  if (length % 4 == 1) return fail("invalid base64: truncated input");
  std::string out;
  // Each full group of four characters gives three bytes, and a tail of 2 or 3 characters gives 1
  // or 2; for example, length 6 gives 3 + 1 = 4 bytes.
  out.resize(length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1));
  std::size_t o = 0;
  std::uint32_t acc = 0;
  // bits stays below 8 after each step, so only the low 14 bits of acc are ever read, and its
  // overflow on the left does no harm.
  int bits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const std::int8_t d = kDecode[static_cast<unsigned char>(text[i])];
    if (d < 0) return fail("invalid base64: unexpected character at " + std::to_string(i));
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Leftover bits at the end are dropped unchecked; "TQ" holds 12 bits, so it gives one byte
      // and discards 4.
      out[o++] = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out.resize(o);
  return out;
}

bool is_compact_bytes(const Json& value) {
  // Only an object whose single member is $bytes counts; an object with more members falls through
  // to the array check and fails.
  return value.is_object() && value.size() == 1 && value.contains(kBytesTag);
}

Json bytes_to_json(std::string_view bytes) {
  Json object = Json::object();
  object[std::string(kBytesTag)] = base64_encode(bytes);
  return object;
}

Result<std::string> bytes_from_json(const Json& value) {
  if (is_compact_bytes(value)) {
    const Json& text = value.at(std::string(kBytesTag));
    if (!text.is_string()) return fail("expected a base64 text in $bytes");
    return base64_decode(text.get_ref<const std::string&>());
  }
  if (!value.is_array()) return fail("expected a list of numbers 0-255 or {\"$bytes\": base64}");
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const Json& item = value[i];
    // Both signed and unsigned integer kinds are accepted; a float such as 1.0 is refused.
    if (!item.is_number_integer() && !item.is_number_unsigned()) {
      return fail("expected a number 0-255 at index " + std::to_string(i));
    }
    const auto number = item.get<std::int64_t>();
    // The range check refuses, for example, -1 and 256.
    if (number < 0 || number > 255) {
      return fail("expected a number 0-255 at index " + std::to_string(i));
    }
    out.push_back(static_cast<char>(number));
  }
  return out;
}

}  // namespace quorv
