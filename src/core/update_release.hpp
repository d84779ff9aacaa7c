#pragma once
// The update endpoint's release description and version order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace quorv {

struct Release {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

// Reads a release from the endpoint's JSON answer for one platform key ("linux-x86_64"): "url"
// and "signature" from "platforms"[key] when "platforms" is given, else from the top level.
Result<Release> parse_release(std::string_view body, const std::string& platform_key);

// RFC 3339 date and time, such as "2026-01-31T08:00:00Z" or "2026-01-31T08:00:00.5+08:00".
bool is_rfc3339(std::string_view text);

// Semantic versions ("1.0.4", "v1.1.0-beta.2+build"); nothing when malformed.
struct Version {
  std::vector<unsigned long long> numbers;  // major, minor, patch
  std::vector<std::string> pre;             // pre-release identifiers; empty for a release
};
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as a is older than, equal to or newer than b.
int compare_versions(const Version& a, const Version& b);

}  // namespace quorv
