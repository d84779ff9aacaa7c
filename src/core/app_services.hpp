#pragma once
// What the host's modules share: the five state records, the platform, the diagnostics, events to
// the pages, the windows and the store files. Built once by run(); modules keep references.
#include "core/app_state.hpp"
#include "core/app_windows.hpp"
#include "platform/platform.hpp"
#include "shell/events.hpp"
#include "shell/log.hpp"

namespace quorv {

class StoreFiles;

struct AppServices {
  AppState& state;
  Platform& platform;
  Log& log;
  EventHub& events;
  AppWindows& windows;
  // Ends the event loop with the exit code (tray "退出", close with close-to-tray off, restart).
  std::function<void(int)> request_exit;
};

}  // namespace quorv
