/*
 * Decides whether a page in a given window may run a shell command. built_in() copies the
 * configured window labels and allowed commands, and check() fails with the same refusal text when
 * either lookup misses.
 */
#include "shell/permissions.hpp"

#include "quorv/app_config.hpp"

namespace quorv {

std::string not_allowed_text(std::string_view command) {
  return std::string(command) + " not allowed. Permissions associated with this command: none";
}

PermissionSet PermissionSet::built_in() {
  std::set<std::string, std::less<>> windows(config::kPermissionWindows.begin(),
                                             config::kPermissionWindows.end());
  std::set<std::string, std::less<>> allowed(config::kPermissionAllow.begin(),
                                             config::kPermissionAllow.end());
  return PermissionSet(std::move(windows), std::move(allowed));
}

Status PermissionSet::check(std::string_view window_label, std::string_view command) const {
  // The transparent std::less<> comparator lets both sets be searched with a string_view without
  // building a std::string.
  if (!windows_.contains(window_label) || !allowed_.contains(command)) {
    return fail(not_allowed_text(command));
  }
  return success();
}

}  // namespace quorv
