#pragma once
#include <string_view>

namespace quorv {
// The application icon (PNG) built into the program: the default window icon and the tray image.
std::string_view app_icon_png();
}  // namespace quorv
