/*
 * Keeps the table of named commands and runs one call against it. Synchronous commands are wrapped
 * into the asynchronous shape, so every entry runs the same way. dispatch looks up the exact name,
 * checks Permissioned entries against the calling window's label, and then runs the command with a
 * reply that passes on only its first answer. That guard also lets a thrown exception answer the
 * call when the command had not answered yet.
 */
#include "shell/command_registry.hpp"

#include <exception>
#include <memory>

#include "shell/text_limits.hpp"

namespace quorv {

std::string command_not_found_text(std::string_view name) {
  // The page chose the name, so it is shortened to 100 before it goes into the text.
  return "command " + shortened(name, 100) + " not found";
}

void CommandRegistry::add(const std::string& name, CommandAccess access, SyncCommand command) {
  // Adding a name again replaces its entry and clears any byte argument, so set_byte_argument has
  // to come after the add.
  commands_[name] =
      Entry{access,
            [command = std::move(command)](const Args& args, const CallContext& context,
                                           Reply reply) { reply(command(args, context)); },
            std::nullopt};
}

void CommandRegistry::add_async(const std::string& name, CommandAccess access,
                                AsyncCommand command) {
  commands_[name] = Entry{access, std::move(command), std::nullopt};
}

// A name that has not been added is ignored without an error.
void CommandRegistry::set_byte_argument(const std::string& name, std::string argument) {
  if (auto it = commands_.find(name); it != commands_.end()) {
    it->second.byte_argument = std::move(argument);
  }
}

// Both an unknown command and a command without a byte argument give nullopt.
std::optional<std::string> CommandRegistry::byte_argument(std::string_view name) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second.byte_argument;
}

void CommandRegistry::dispatch(const std::string& name, Args args, const CallContext& context,
                               Reply reply) const {
  const auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(fail(command_not_found_text(name)));
    return;
  }
  // Open commands skip the permission check.
  if (it->second.access == CommandAccess::Permissioned) {
    if (auto allowed = permissions_.check(context.window_label, name); !allowed) {
      reply(fail(allowed.error()));
      return;
    }
  }
  // A command that throws still answers once: the page gets the exception's text.
  auto answered = std::make_shared<bool>(false);
  // The flag is shared so that every copy of once, including one kept for a later answer, sees the
  // same state.
  Reply once = [answered, reply](Result<Json> result) {
    if (*answered) return;
    *answered = true;
    reply(std::move(result));
  };
  try {
    it->second.run(args, context, once);
  } catch (const std::exception& e) {
    // If the command answered before it threw, once drops this text and the page keeps the first
    // answer.
    once(fail("command " + name + " failed: " + shortened(e.what(), 300)));
  }
}

}  // namespace quorv
