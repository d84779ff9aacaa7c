#pragma once
// Which shell facilities the pages of which windows may use.
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorv {

class PermissionSet {
 public:
  PermissionSet() = default;
  PermissionSet(std::set<std::string, std::less<>> windows,
                std::set<std::string, std::less<>> allowed)
      : windows_(std::move(windows)), allowed_(std::move(allowed)) {}

  // The set built into this program.
  static PermissionSet built_in();

  Status check(std::string_view window_label, std::string_view command) const;

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> allowed_;
};

std::string not_allowed_text(std::string_view command);

}  // namespace quorv
