// Shell open: the pages may hand an address to the system's handler (mail, telephone and web
// addresses only), never a file or a script address, and never through a command interpreter.
#include <regex>

#include "quorv/app_config.hpp"
#include "shell/command_registry.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {

std::string shell_open_refused_text(std::string_view address) {
  return "address not allowed by the shell open rule " + std::string(config::kShellOpenRule) +
         ": " + std::string(address);
}

bool shell_open_allowed(std::string_view address) {
  // Built once and only read afterwards; matching against a const regex is safe from any thread.
  static const std::regex rule(std::string(config::kShellOpenRule), std::regex::ECMAScript);
  return std::regex_search(address.begin(), address.end(), rule);
}

void register_shell_open_command(CommandRegistry& commands, Opener& opener) {
  commands.add("shell.open", CommandAccess::Permissioned,
               [&opener](const Args& args, const CallContext&) -> Result<Json> {
                 auto address = args.text("path");
                 if (!address) return fail(address.error());
                 if (!shell_open_allowed(address.value())) {
                   return fail(shell_open_refused_text(address.value()));
                 }
                 if (auto opened = opener.open(address.value()); !opened) {
                   return fail(opened.error());
                 }
                 return Json(nullptr);
               });
}

}  // namespace quorv
