/*
 * Validates the update endpoint's release JSON and orders semantic versions. number_at reads
 * fixed-width digit fields, and split cuts text on a separator while keeping empty parts;
 * is_rfc3339 and parse_version build on them. parse_release requires `version` to parse as a
 * Version and `pub_date` to be RFC 3339 when present and not null. It takes `url` and `signature`
 * from the platform entry or from the top level. compare_versions expects both of its arguments to
 * come from parse_version.
 */
#include "core/update_release.hpp"

#include <algorithm>
#include <charconv>

#include "base/json.hpp"

namespace quorv {
namespace {

bool all_digits(std::string_view s) {
  // The empty string does not count as all digits.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<unsigned> number_at(std::string_view text, std::size_t pos, std::size_t length) {
  // A field past the end gives nothing, so a short text fails the caller's check instead of being
  // read beyond its end.
  if (pos + length > text.size()) return std::nullopt;
  const auto part = text.substr(pos, length);
  if (!all_digits(part)) return std::nullopt;
  unsigned value = 0;
  // Callers ask for 2 or 4 digits, which cannot overflow unsigned, so the from_chars result is not
  // checked.
  std::from_chars(part.data(), part.data() + part.size(), value);
  return value;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // substr with npos takes the rest of the text. "a..b" gives "a", "", "b", and an empty text
    // gives one empty part.
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Non-string values appear in error messages as their JSON text.
std::string field_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

bool is_rfc3339(std::string_view t) {
  // YYYY-MM-DDTHH:MM:SS
  const auto year = number_at(t, 0, 4), month = number_at(t, 5, 2), day = number_at(t, 8, 2);
  const auto hour = number_at(t, 11, 2), minute = number_at(t, 14, 2), second = number_at(t, 17, 2);
  // All six fields present means at least 19 characters, so the separator indexes read below are
  // in range.
  if (!year || !month || !day || !hour || !minute || !second) return false;
  // The date and time may be separated by 'T', 't' or a space.
  if (t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
      t[13] != ':' || t[16] != ':') {
    return false;
  }
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1) return false;
  const unsigned days = kDays[*month - 1] + (*month == 2 && is_leap(*year) ? 1 : 0);
  // Second 60 admits a leap second. February gets 29 days only in leap years, so 2024-02-29 passes
  // and 2023-02-29 fails.
  if (*day > days || *hour > 23 || *minute > 59 || *second > 60) return false;
  std::size_t pos = 19;
  // A fraction needs at least one digit after the dot, of any length.
  if (pos < t.size() && t[pos] == '.') {
    const std::size_t start = ++pos;
    while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  // A zone is required, so text that ends after the seconds or the fraction fails.
  if (pos >= t.size()) return false;
  if ((t[pos] == 'Z' || t[pos] == 'z') && pos + 1 == t.size()) return true;
  if (t[pos] != '+' && t[pos] != '-') return false;
  // The offset is "+HH:MM" or "-HH:MM" and must end the text. Both numbers existing guarantees the
  // ':' index is in range before it is read.
  const auto offset_hour = number_at(t, pos + 1, 2), offset_minute = number_at(t, pos + 4, 2);
  return offset_hour && offset_minute && t[pos + 3] == ':' && pos + 6 == t.size() &&
         *offset_hour <= 23 && *offset_minute <= 59;
}

std::optional<Version> parse_version(std::string_view text) {
  // Only one leading 'v' or 'V' is removed.
  if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    text = text.substr(0, plus);  // build metadata does not take part in the order
  }
  Version version;
  std::string_view core = text;
  // The first dash starts the pre-release and later dashes stay inside identifiers: "1.0.0-rc-1"
  // has the single identifier "rc-1". "1.0.0-" and "1.0.0-a..b" fail on an empty identifier.
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    for (const auto part : split(text.substr(dash + 1), '.')) {
      if (part.empty()) return std::nullopt;
      version.pre.emplace_back(part);
    }
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  for (const auto part : numbers) {
    // Leading zeros are rejected: "01" fails, "0" passes.
    if (!all_digits(part) || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    unsigned long long n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A number too large for unsigned long long makes the version invalid.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    version.numbers.push_back(n);
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  // parse_version guarantees three numbers on both sides, which this loop relies on.
  for (std::size_t i = 0; i < 3; ++i) {
    if (a.numbers[i] != b.numbers[i]) return a.numbers[i] < b.numbers[i] ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (a.pre.empty() || b.pre.empty())
    return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto& x = a.pre[i];
    const auto& y = b.pre[i];
    if (x == y) continue;
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Two all-digit identifiers compare by length, then by text, so "9" comes before "10".
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      return x < y ? -1 : 1;
    }
    if (xn != yn) return xn ? -1 : 1;  // numeric identifiers sort first
    // Other identifiers compare as bytes, so "alpha" comes before "beta".
    return x < y ? -1 : 1;
  }
  // When all shared identifiers match, the longer list sorts later: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

Result<Release> parse_release(std::string_view body, const std::string& platform_key) {
  // The parse does not throw; malformed JSON yields a discarded value, which the next check
  // rejects.
  const Json json = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) {
    return fail("the update endpoint did not answer with a release description");
  }
  Release release;
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string()) {
    return fail("the `version` field was not set on the updater response");
  }
  release.version = version->get<std::string>();
  // The version must parse, but it is stored as the original text, with any 'v' and build metadata
  // kept.
  if (!parse_version(release.version)) {
    return fail("invalid value for `version`: " + release.version);
  }
  // Notes are optional, and a non-string value is silently ignored.
  if (const auto notes = json.find("notes"); notes != json.end() && notes->is_string()) {
    release.notes = notes->get<std::string>();
  }
  // A null `pub_date` counts as absent.
  if (const auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
    if (!date->is_string() || !is_rfc3339(date->get<std::string>())) {
      return fail("invalid value for `pub_date`: " + field_text(*date));
    }
    release.pub_date = date->get<std::string>();
  }

  const Json* source = &json;
  // When `platforms` is present, the key must be in it; a top-level url and signature are not used
  // as a fallback.
  if (const auto platforms = json.find("platforms"); platforms != json.end()) {
    if (!platforms->is_object()) {
      return fail("the `platforms` field of the updater response is not an object");
    }
    const auto entry = platforms->find(platform_key);
    if (entry == platforms->end() || !entry->is_object()) {
      return fail("the platform `" + platform_key +
                  "` was not found on the response `platforms` object");
    }
    // `source` points into `json`, which lives until the function returns.
    source = &*entry;
  }
  const auto url = source->find("url");
  if (url == source->end() || !url->is_string()) {
    return fail("the `url` field was not set on the updater response");
  }
  const auto signature = source->find("signature");
  if (signature == source->end() || !signature->is_string()) {
    return fail("the `signature` field was not set on the updater response");
  }
  release.url = url->get<std::string>();
  // The url and signature are stored as given; neither is checked here.
  release.signature = signature->get<std::string>();
  return release;
}

}  // namespace quorv
