#pragma once
// The table of host commands and the dispatch of one call: exact name lookup, the permission check
// for shell facilities, and exactly one answer per call.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/args.hpp"
#include "shell/permissions.hpp"

namespace quorv {

struct CallContext {
  std::string window_label;  // the window the call came from, as the host knows it
};

// Called exactly once with the answer; may be called from any thread.
using Reply = std::function<void(Result<Json>)>;
using SyncCommand = std::function<Result<Json>(const Args&, const CallContext&)>;
using AsyncCommand = std::function<void(const Args&, const CallContext&, Reply)>;

enum class CommandAccess {
  Open,          // the program's own commands: every window may call them
  Permissioned,  // shell facilities: only what the permission set allows the calling window
};

class CommandRegistry {
 public:
  explicit CommandRegistry(PermissionSet permissions) : permissions_(std::move(permissions)) {}

  void add(const std::string& name, CommandAccess access, SyncCommand command);
  void add_async(const std::string& name, CommandAccess access, AsyncCommand command);
  // Marks the one argument of a command that carries a byte buffer: only there does the bridge
  // take a buffer in the compact form out of the message text.
  void set_byte_argument(const std::string& name, std::string argument);

  bool contains(std::string_view name) const { return commands_.contains(name); }
  std::optional<std::string> byte_argument(std::string_view name) const;

  // Runs one call. Unknown names, refused calls and argument errors are answered at once.
  void dispatch(const std::string& name, Args args, const CallContext& context, Reply reply) const;

  const PermissionSet& permissions() const { return permissions_; }

 private:
  struct Entry {
    CommandAccess access;
    AsyncCommand run;
    std::optional<std::string> byte_argument;
  };
  PermissionSet permissions_;
  std::map<std::string, Entry, std::less<>> commands_;
};

// Names the command (shortened when a page sent an absurdly long one).
std::string command_not_found_text(std::string_view name);

}  // namespace quorv
