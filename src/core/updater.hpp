#pragma once
// The update facility: ask the endpoint for a newer release, download its package and verify the
// package's signature against the configured public key.
#include <optional>
#include <string>

#include "core/update_http.hpp"
#include "core/update_release.hpp"
#include "core/update_signature.hpp"

namespace quorv {

struct UpdaterConfig {
  // May hold {{current_version}}, {{target}} and {{arch}}.
  std::string endpoint;
  std::string public_key;  // Base64 of the minisign public-key text
  std::string current_version;
  std::string target;  // "linux", "windows"
  std::string arch;    // "x86_64"
};

// The configuration this program was built with.
UpdaterConfig built_in_updater_config();

class Updater {
 public:
  // Fails when the public key is missing or unreadable: nothing could ever be verified.
  static Result<Updater> build(const UpdaterConfig& config, UpdateHttpGet get);

  // A release newer than the running version, nothing when there is none, or an error (no
  // endpoint, network, an answer that is not a release).
  Result<std::optional<Release>> check() const;

  // The package's bytes, only when they verify against the release's signature.
  Result<std::string> download(const Release& release) const;

  std::string platform_key() const { return config_.target + "-" + config_.arch; }
  std::string endpoint_url() const;

 private:
  Updater(UpdaterConfig config, UpdatePublicKey key, UpdateHttpGet get)
      : config_(std::move(config)), key_(key), get_(std::move(get)) {}

  UpdaterConfig config_;
  UpdatePublicKey key_;
  UpdateHttpGet get_;
};

}  // namespace quorv
