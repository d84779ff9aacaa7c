/*
 * Builds the updater from the compiled-in configuration, asks the release endpoint for a newer
 * release, and downloads and verifies its package. build checks the public key and the running
 * version once, so check and download can rely on both. Both requests go through the injected HTTP
 * getter, which callers can replace. check fills the endpoint template and treats 204, or an
 * offered version not above the running one, as no update. download returns the body only after
 * its signature verifies against the stored key.
 */
#include "core/updater.hpp"

#include "platform/system_info.hpp"
#include "quorv/app_config.hpp"

namespace quorv {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching again from just past the inserted text means a replacement that itself contains the
  // placeholder is not expanded again, so the loop cannot run forever.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool is_success(long status) { return status >= 200 && status < 300; }

}  // namespace

UpdaterConfig built_in_updater_config() {
  UpdaterConfig config;
  // An empty origin leaves the endpoint empty, which check reports as no configured endpoint
  // instead of requesting a relative path.
  if (!config::kServiceOrigin.empty()) {
    config.endpoint =
        std::string(config::kServiceOrigin) + std::string(config::kUpdateEndpointPath);
  }
  config.public_key = std::string(config::kUpdatePublicKey);
  config.current_version = std::string(config::kVersion);
  config.target = std::string(update_target());
#if defined(__aarch64__) || defined(_M_ARM64)
  config.arch = "aarch64";
#else
  config.arch = "x86_64";
#endif
  return config;
}

Result<Updater> Updater::build(const UpdaterConfig& config, UpdateHttpGet get) {
  auto key = parse_update_public_key(config.public_key);
  if (!key) return fail(key.error());
  if (!parse_version(config.current_version)) {
    return fail("the running version `" + config.current_version + "` is not a valid version");
  }
  return Updater(config, key.value(), std::move(get));
}

std::string Updater::endpoint_url() const {
  std::string url = config_.endpoint;
  replace_all(url, "{{current_version}}", config_.current_version);
  replace_all(url, "{{target}}", config_.target);
  replace_all(url, "{{arch}}", config_.arch);
  return url;
}

Result<std::optional<Release>> Updater::check() const {
  if (config_.endpoint.empty()) return fail("no update endpoint is configured");
  auto response = get_(endpoint_url(), "application/json");
  if (!response) return fail(response.error());
  const long status = response.value().status;
  // 204 is taken as no update rather than an error, before the 2xx test would send an empty body
  // on to release parsing.
  if (status == 204) return std::optional<Release>{};
  if (!is_success(status)) {
    return fail("the update endpoint answered with status " + http_status_text(status));
  }
  auto release = parse_release(response.value().body, platform_key());
  if (!release) return fail(release.error());
  const auto offered = parse_version(release.value().version);
  const auto running = parse_version(config_.current_version);
  // An equal or older offered version counts as no update, so an offer of the running release or a
  // downgrade changes nothing.
  if (compare_versions(*offered, *running) <= 0) return std::optional<Release>{};
  return std::optional<Release>{std::move(release).value()};
}

Result<std::string> Updater::download(const Release& release) const {
  auto response = get_(release.url, "application/octet-stream");
  if (!response) return fail(response.error());
  if (!is_success(response.value().status)) {
    return fail("Download request failed with status: " +
                http_status_text(response.value().status));
  }
  if (auto verified = verify_update_signature(key_, release.signature, response.value().body);
      !verified) {
    return fail(verified.error());
  }
  return std::move(response.value().body);
}

}  // namespace quorv
