#include "clipboard/watch_clipboard.hpp"

#include <memory>

#include "clipboard/cycle_wakeup.hpp"

namespace quorv {

void start_clipboard_watching(AppServices& services, std::chrono::milliseconds fallback) {
  // Shared with the clipboard's notice callback, which the platform may keep after the task ended.
  auto wakeup = std::make_shared<CycleWakeup>();
  const bool told_of_changes =
      services.platform.clipboard->watch_changes([wakeup] { wakeup->wake(); });
  services.platform.tasks->submit("clipboard watcher", [&services, wakeup, fallback,
                                                        told_of_changes](std::stop_token stop) {
    ClipboardWatcher watcher(services, told_of_changes);
    watcher.run([&](std::chrono::milliseconds interval) { return wakeup->wait(stop, interval); },
                fallback);
  });
}

}  // namespace quorv
