#pragma once
// Shell facilities offered to the pages besides store files and HTTP: paths, shell open, events,
// application information, windows and web views.
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "shell/events.hpp"

namespace quorv {

class CommandRegistry;

// Shell open: only addresses matching the configured rule reach the system handler.
bool shell_open_allowed(std::string_view address);
// What shell.open answers for an address outside the rule.
std::string shell_open_refused_text(std::string_view address);
// The whole check of shell.open: the rule, a length limit, and no mail that attaches files.
Status check_shell_open_address(std::string_view address);

void register_path_commands(CommandRegistry& commands, const KnownFolders& folders);
void register_shell_open_command(CommandRegistry& commands, Opener& opener);
void register_event_commands(CommandRegistry& commands, EventHub& events);
void register_app_info_commands(CommandRegistry& commands);
void register_window_facility_commands(CommandRegistry& commands, WindowSystem& windows);

}  // namespace quorv
