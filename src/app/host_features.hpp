#pragma once
// The host features started by the setup step and their commands: clipboard watching, tray, files,
// convert shortcuts, host settings, start at log-in and updates.
#include "core/app_services.hpp"
#include "core/download_folders.hpp"
#include "core/update_flow.hpp"
#include "shell/command_registry.hpp"

namespace quorv {

// The program's commands that belong to the features (settings, clipboard, shortcuts, files,
// updates) and the autostart facility.
void register_host_feature_commands(CommandRegistry& commands, AppServices& services,
                                    const UpdateEnvironment& updates,
                                    DownloadFolders& download_folders);

// Setup step 2-3: start at log-in and the global-shortcut registrar with its press handler.
void install_host_feature_handlers(AppServices& services);

// Setup step 4: the clipboard watcher, a task of the host's task runner until the program ends.
void start_clipboard_watcher(AppServices& services);

// One update check as a background task (start-up and every six hours).
void start_update_check(AppServices& services, const UpdateEnvironment& updates);

}  // namespace quorv
