#pragma once
// What this build is on the system it runs on: how it was packaged and which update channel it
// follows. The answers are fixed when the backend is chosen.
#include <string_view>

namespace quorv {

// The package kind pages read as app.bundle_type: "nsis" (Windows installer), "executable".
std::string_view package_kind();

// The system part of the update channel, "{{target}}" in the endpoint: "windows", "linux".
std::string_view update_target();

}  // namespace quorv
