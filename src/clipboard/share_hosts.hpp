#pragma once
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/app_state.hpp"

namespace quorv {

inline constexpr const char* kShareHostsLockFailed = "分享域名状态锁定失败";

// Replaces the share hosts with `hosts`, ASCII letters in lower case, order and entries kept as
// given. An empty list changes nothing: a page that lost its table never empties the host's.
Status set_ai_share_hosts(ShareHostsState& state, std::vector<std::string> hosts);

}  // namespace quorv
