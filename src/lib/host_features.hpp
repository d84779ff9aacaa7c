#pragma once
// The host features started by the setup step and their commands: clipboard watching, tray, files,
// convert shortcuts, host settings, start at log-in and updates.
#include "lib/app_services.hpp"
#include "shell/command_registry.hpp"
#include "shell/http_facility.hpp"

namespace quorv {

// The program's commands that belong to the features (settings, clipboard, shortcuts, files,
// updates) and the autostart facility.
void register_host_feature_commands(CommandRegistry& commands, AppServices& services,
                                    HttpFacility& http);

// Setup step 2-3: start at log-in and the global-shortcut registrar with its press handler.
void install_host_feature_handlers(AppServices& services);

// Setup step 4: the clipboard watcher thread.
void start_clipboard_watcher(AppServices& services);

// One update check as a background task (start-up and every six hours).
void start_update_check(AppServices& services, HttpFacility& http);

}  // namespace quorv
