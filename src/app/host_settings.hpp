#pragma once
// The three settings the host acts on while no page looks: clipboard watching, bringing a window
// forward on a detection, and close-to-tray (with the tray icon).
#include "core/app_services.hpp"

namespace quorv {

inline constexpr const char* kSettingsLockFailed = "设置状态锁定失败";

// The tray follows the new close-to-tray value first; when the icon cannot be created the settings
// stay as they were and the error is answered.
Status set_app_settings(AppServices& services, const AppSettings& settings);

}  // namespace quorv
