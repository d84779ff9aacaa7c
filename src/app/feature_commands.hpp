#pragma once
// The host features' commands by group, so each group can be put in a command table on its own.
#include "core/app_services.hpp"
#include "core/download_folders.hpp"
#include "core/update_flow.hpp"
#include "shell/command_registry.hpp"

namespace quorv {

// set_app_settings, is_autostart_enabled, set_autostart_enabled and the autostart facility.
void register_settings_commands(CommandRegistry& commands, AppServices& services);
// get_latest_clipboard, read_clipboard_text, set_ai_share_hosts.
void register_clipboard_commands(CommandRegistry& commands, AppServices& services);
// apply_convert_shortcuts, and the refused global-shortcut facility.
void register_shortcut_commands(CommandRegistry& commands, AppServices& services);
// save_downloaded_file, get_default_download_dir, select_download_dir, open_path, reveal_path.
void register_file_commands(CommandRegistry& commands, AppServices& services,
                            DownloadFolders& download_folders);
// get_pending_update, install_update and the updater facility.
void register_update_commands(CommandRegistry& commands, AppServices& services,
                              UpdateEnvironment environment);

}  // namespace quorv
