/*
 * Answers update checks from a releases folder. parse_version and compare_versions order dotted
 * numeric versions. check reads release.json and offers the caller's target-arch entry only when
 * its version is newer than the caller's; the answer carries a download URL under files_origin_
 * and the package's signature in Base64. package resolves a plain file name to a regular file in
 * the folder, and check calls it to confirm the package exists before offering it. A malformed
 * current version answers 400; no folder, no release.json, nothing newer or no platform entry
 * answers 204; a broken folder answers 500.
 */
#include "releases.hpp"

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>

#include "crypto.hpp"
#include "file_store.hpp"
#include "read_file.hpp"

namespace quorv::service {
namespace fs = std::filesystem;
using json = nlohmann::json;

// Everything after the first dash is the pre-release tag and must be non-empty, so "1.2.0-rc.1"
// gives parts {1,2,0} and pre "rc.1". Each dotted part must parse whole as a non-negative number,
// so "1..2", "1.2." and "1.2a" fail, as do five or more parts.
std::optional<Version> parse_version(std::string_view text) {
  Version v;
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    long n = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (part.empty() || ec != std::errc() || ptr != part.data() + part.size() || n < 0) {
      return std::nullopt;
    }
    v.parts.push_back(n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (v.parts.size() > 4) return std::nullopt;
  return v;
}

// Missing parts count as zero, so "1.2" equals "1.2.0". With equal numbers, a release sorts after
// any pre-release, and two tags compare as plain strings, so "rc10" sorts before "rc9".
int compare_versions(const Version& a, const Version& b) {
  const std::size_t n = std::max(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const long x = i < a.parts.size() ? a.parts[i] : 0;
    const long y = i < b.parts.size() ? b.parts[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;
  if (b.pre.empty()) return -1;
  return a.pre < b.pre ? -1 : 1;
}

namespace {

// Only ASCII letters, digits, dot, underscore and hyphen pass, with no leading dot, so no slash or
// ".." can reach the folder path join.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name.size() <= 200 && name.front() != '.' &&
         name.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
             std::string_view::npos;
}

// The reason goes only to the log; the client gets a fixed message with status 500.
UpdateAnswer broken(const std::string& why) {
  std::cerr << "[update] releases folder: " << why << "\n";
  return {500, {{"success", false}, {"message", "更新信息暂不可用"}}};
}

}  // namespace

UpdateAnswer Releases::check(const std::string& target, const std::string& arch,
                             const std::string& current_version) const {
  const auto current = parse_version(current_version);
  if (!current) {
    return {400, {{"success", false}, {"message", "版本号格式错误: " + current_version}}};
  }
  // A default UpdateAnswer is status 204 with an empty body, meaning no update.
  if (dir_.empty()) return {};
  const auto text = read_all(dir_ / "release.json");
  if (!text) return {};  // nothing published
  // Parsing without exceptions yields a discarded value on bad JSON, which then fails is_object
  // below.
  const json release = json::parse(*text, nullptr, false);
  if (!release.is_object() || !release.value("version", json()).is_string() ||
      !release.value("platforms", json()).is_object()) {
    return broken("release.json needs a version and a platforms object");
  }
  const auto offered = parse_version(release["version"].get<std::string>());
  if (!offered) return broken("release.json has a malformed version");
  // An equal or older offered version answers 204.
  if (compare_versions(*offered, *current) <= 0) return {};
  const auto entry = release["platforms"].find(target + "-" + arch);
  if (entry == release["platforms"].end()) return {};
  if (!entry->is_object() || !entry->value("file", json()).is_string() ||
      !plain_file_name(entry->at("file").get<std::string>())) {
    return broken("platform " + target + "-" + arch + " needs a plain file name");
  }
  const std::string file = entry->at("file");
  if (!package(file)) return broken("package " + file + " is missing");
  const auto signature = read_all(dir_ / (file + ".minisig"));
  if (!signature) return broken("signature " + file + ".minisig is missing");

  // Copies notes and pub_date only when release.json has them.
  json body{{"version", release["version"]}};
  for (const char* optional_key : {"notes", "pub_date"}) {
    if (release.contains(optional_key)) body[optional_key] = release[optional_key];
  }
  // The file name is percent-encoded in the URL; the signature file's raw bytes are sent in
  // Base64.
  body["platforms"][target + "-" + arch] = {
      {"url", files_origin_ + "/releases/" + percent_encode(file)},
      {"signature", base64_encode(*signature)}};
  return {200, body};
}

std::optional<fs::path> Releases::package(std::string_view name) const {
  if (dir_.empty() || !plain_file_name(name)) return std::nullopt;
  const fs::path path = dir_ / std::string(name);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

}  // namespace quorv::service
