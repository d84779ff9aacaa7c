#pragma once
// The five records of host state shared between the main thread, the clipboard watcher and the
// background tasks. They are created first, in this order, and live as long as the process.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "core/guarded.hpp"

namespace quorv {

struct ClipboardDetection {
  std::string content;
  std::string kind;  // "link" or "markdown"
  bool operator==(const ClipboardDetection&) const = default;
};
Json to_json(const ClipboardDetection& detection);

struct AppSettings {
  bool clipboard_listening = true;
  bool float_notify = true;
  bool minimize_to_tray = true;
  bool operator==(const AppSettings&) const = default;
};

using ClipboardState = Guarded<std::optional<ClipboardDetection>>;
using AppSettingsState = Guarded<AppSettings>;
using ShareHostsState = Guarded<std::vector<std::string>>;
// Registered global shortcut (its canonical accelerator text) -> format key.
using ConvertShortcutState = Guarded<std::map<std::string, std::string>>;
using PendingUpdate = Guarded<std::optional<std::string>>;

std::vector<std::string> built_in_share_hosts();

struct AppState {
  ClipboardState clipboard{std::nullopt};
  AppSettingsState settings{AppSettings{}};
  ShareHostsState share_hosts{built_in_share_hosts()};
  ConvertShortcutState convert_shortcuts{{}};
  PendingUpdate pending_update{std::nullopt};
};

}  // namespace quorv
