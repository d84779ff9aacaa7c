#pragma once
#include "core/app_services.hpp"
#include "shell/command_registry.hpp"

namespace quorv {

// Registers the program's own commands (open to every window). Each module owns its behaviour;
// this only puts them in the table.
void register_program_commands(CommandRegistry& commands, AppServices& services);

// The commands whose behaviour lives with the windows.
void register_window_program_commands(CommandRegistry& commands, AppServices& services);

}  // namespace quorv
