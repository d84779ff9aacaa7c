/*
 * Turns a detection into the {content, kind} object sent to pages, and builds the default share
 * hosts from kSharePlatforms' host column in table order.
 */
#include "core/app_state.hpp"

#include "quorv/app_config.hpp"

namespace quorv {

Json to_json(const ClipboardDetection& detection) {
  Json object = Json::object();
  object["content"] = detection.content;
  object["kind"] = detection.kind;
  return object;
}

std::vector<std::string> built_in_share_hosts() {
  std::vector<std::string> hosts;
  hosts.reserve(config::kSharePlatforms.size());
  for (const auto& row : config::kSharePlatforms) hosts.emplace_back(row.host);
  return hosts;
}

}  // namespace quorv
