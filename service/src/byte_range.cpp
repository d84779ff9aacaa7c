/*
 * Interprets an HTTP Range header against a resource of `size` bytes. It returns a default answer
 * (header ignored), an unsatisfiable answer, or a part with inclusive first and last offsets. Only
 * one range in "bytes=" units is supported: suffix ranges, open-ended ranges and closed ranges,
 * with the end clamped to the last byte.
 */
#include "byte_range.hpp"

#include <charconv>
#include <optional>

namespace quorv::service {
namespace {

// Digits as a number; a number too large for 64 bits counts as the largest one.
std::optional<std::uint64_t> number(std::string_view digits) {
  // Only plain digits are accepted, so signs, spaces and empty text are rejected.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An overflowing number saturates. For example, "0-99999999999999999999" is clamped to the last
  // byte rather than refused.
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

ByteRangeAnswer answer_range(std::string_view header, std::uint64_t size) {
  using Kind = ByteRangeAnswer::Kind;
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return {};
  const std::string_view spec = trim(header.substr(kUnit.size()));
  // Any request for several ranges is ignored and not answered in part.
  if (spec.find(',') != std::string_view::npos) return {};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = trim(spec.substr(0, dash));
  const std::string_view last_text = trim(spec.substr(dash + 1));
  if (first_text.empty()) {
    // The last n bytes.
    const auto n = number(last_text);
    if (!n) return {};
    if (*n == 0 || size == 0) return {Kind::unsatisfiable};
    // A suffix range counts back from the end. For size 1,000, "-200" gives 800–999, "-5000" gives
    // 0–999, and "-0" is unsatisfiable.
    return {Kind::part, *n >= size ? 0 : size - *n, size - 1};
  }
  const auto first = number(first_text);
  if (!first) return {};
  // A start at or past the end is unsatisfiable. For example, "1000-" against size 1,000.
  if (*first >= size) return {Kind::unsatisfiable};
  // An open end runs to the last byte. For example, "100-" against size 1,000 gives 100–999.
  if (last_text.empty()) return {Kind::part, *first, size - 1};
  const auto last = number(last_text);
  if (!last) return {};
  // A range that ends before it starts is malformed: the header is ignored.
  if (*last < *first) return {};
  // An end past the resource is clamped. For example, "500-5000" against size 1,000 gives 500–999.
  return {Kind::part, *first, *last >= size ? size - 1 : *last};
}

}  // namespace quorv::service
