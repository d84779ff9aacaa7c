#pragma once
// The update endpoint's answers, from a releases folder holding release.json, the packages and
// their .minisig signatures (made with quorvix-sign).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorv::service {

// Dotted numeric versions with an optional "-pre" part; nothing when malformed.
struct Version {
  std::vector<long> parts;
  std::string pre;  // empty for a release; a pre-release sorts before its release
};
std::optional<Version> parse_version(std::string_view text);
int compare_versions(const Version& a, const Version& b);

struct UpdateAnswer {
  int status = 204;
  nlohmann::json body;  // for 200 and errors
};

class Releases {
 public:
  Releases(std::filesystem::path dir, std::string files_origin)
      : dir_(std::move(dir)), files_origin_(std::move(files_origin)) {}

  UpdateAnswer check(const std::string& target, const std::string& arch,
                     const std::string& current_version) const;
  // A package in the releases folder, by its plain file name.
  std::optional<std::filesystem::path> package(std::string_view name) const;

 private:
  std::filesystem::path dir_;
  std::string files_origin_;
};

}  // namespace quorv::service
