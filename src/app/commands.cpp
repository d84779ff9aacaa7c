/*
 * Fills the program-command table by delegating to the window module.
 */
#include "app/commands.hpp"

namespace quorv {

void register_program_commands(CommandRegistry& commands, AppServices& services) {
  register_window_program_commands(commands, services);
}

}  // namespace quorv
