#pragma once
// When and how updates are looked for and installed: the check at start-up and every six hours,
// the pending version, and the installation the user asks for.
#include <functional>
#include <memory>

#include "core/app_services.hpp"
#include "core/updater.hpp"
#include "platform/update_installer.hpp"

namespace quorv {

inline constexpr const char* kAlreadyLatest = "当前已是最新版本";

// What the user is told when a newer version exists but the package manager owns the program.
std::string package_manager_update_text(const std::string& version, const std::string& command);

struct UpdateEnvironment {
  UpdaterConfig config;
  UpdateHttpGet get;
  std::function<std::unique_ptr<UpdateInstaller>()> make_installer;
};

// The environment of this build: the built-in configuration, libcurl and the system's installer.
// Transfers give up when `stop` fires (the program is ending).
UpdateEnvironment built_in_update_environment(std::stop_token stop = {});

// One check with its log lines; a find becomes the pending update and is announced.
void run_update_check(AppServices& services, const UpdateEnvironment& environment);

// Checks again, downloads, verifies and installs the update, then ends the process so the new
// version starts. Where a package manager owns the program nothing is downloaded: the answer
// tells the user how to update it. Answers only on failure (with the text the command answers); on
// success it returns after the exit has been requested.
Status run_install_update(AppServices& services, const UpdateEnvironment& environment);

// The end of every installation (install_update, and updater.install of a package downloaded
// before): puts the verified package in place, arranges the restart and ends the process. Answers
// only on failure, like run_install_update.
Status install_and_restart(AppServices& services, const UpdateEnvironment& environment,
                           const std::string& version, std::string_view package);

}  // namespace quorv
