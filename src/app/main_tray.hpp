#pragma once
// The tray icon "main-tray": it exists exactly while the last settings a page pushed had
// close-to-tray on.
#include "core/app_services.hpp"
#include "platform/tray.hpp"

namespace quorv {

inline constexpr const char* kMainTray = "main-tray";
inline constexpr const char* kTrayShow = "tray-show";
inline constexpr const char* kTrayQuit = "tray-quit";

// The icon with its two-item menu and its handlers.
TraySpec main_tray_spec(AppServices& services);

// Creates the icon when it does not exist yet. Main thread.
Status ensure_tray(AppServices& services);
// Removes the icon if there is one. Main thread.
void remove_tray(AppServices& services);

}  // namespace quorv
