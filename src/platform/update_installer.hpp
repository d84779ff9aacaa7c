#pragma once
// Putting a verified update package in place and starting the new version. Each system supplies its
// own: on Linux the package is the new executable, on Windows an installer run in passive mode.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorv {

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Only ever called with a package whose signature has been verified.
  virtual Status install(std::string_view package) = 0;
  // Arranges for the installed version to start once this process has ended; the caller then
  // ends the process.
  virtual Status restart_after_exit() = 0;
  // Where a package manager installed the program, the command that updates it: its files are
  // the package manager's, and install() refuses to replace them.
  virtual std::optional<std::string> package_manager_command() const { return std::nullopt; }
};

// The installer of the system this program is built for; nothing when it cannot be set up.
std::unique_ptr<UpdateInstaller> make_system_update_installer();

}  // namespace quorv
