/*
 * Reports this build's package kind and update target as fixed names.
 */
#include "platform/system_info.hpp"

namespace quorv {

std::string_view package_kind() { return "nsis"; }

std::string_view update_target() { return "windows"; }

}  // namespace quorv
