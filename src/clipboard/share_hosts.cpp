/*
 * Lower-cases the ASCII letters of each host, then stores the list and turns a failed write into
 * kShareHostsLockFailed.
 */
#include "clipboard/share_hosts.hpp"

namespace quorv {

Status set_ai_share_hosts(ShareHostsState& state, std::vector<std::string> hosts) {
  if (hosts.empty()) return success();
  for (auto& host : hosts) {
    for (char& c : host) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  if (!state.set(std::move(hosts))) return fail(kShareHostsLockFailed);
  return success();
}

}  // namespace quorv
