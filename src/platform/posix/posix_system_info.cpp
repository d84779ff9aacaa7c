#include "platform/system_info.hpp"

namespace quorv {

// The package is the executable itself, replaced whole by an update.
std::string_view package_kind() { return "executable"; }

// Releases are published for Linux only; a macOS build asks the same channel.
std::string_view update_target() { return "linux"; }

}  // namespace quorv
