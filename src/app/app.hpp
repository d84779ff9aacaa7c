#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/app_services.hpp"
#include "core/update_flow.hpp"
#include "platform/platform.hpp"
#include "shell/bridge.hpp"
#include "shell/command_registry.hpp"
#include "shell/log.hpp"
#include "shell/page_bootstrap.hpp"
#include "shell/page_bundle.hpp"

namespace quorv {

// The whole life of the host: returns the process exit code.
int run(int argc, char** argv);

// The host assembled on a platform: state, shell, windows, commands. run() builds one on the real
// platform; tests build one on the fake platform.
class App {
 public:
  // `updates` replaces the update environment this build has (tests point it elsewhere).
  App(AppState& state, Platform& platform, Log& log, PageBundle bundle,
      std::optional<UpdateEnvironment> updates = std::nullopt);
  ~App();  // shuts down, if nobody did
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Start-up steps 2-3: facilities, hooks, commands. Returns false when this copy must end at once
  // because another copy runs.
  bool build(int argc, char** argv);
  // Step 4, run on the main thread as the loop's first task.
  void setup();

  void request_exit(int code);
  void show_startup_error(const std::string& message);

  // The end of the host, on the main thread once the loop has ended: the timers stop, every
  // background task is asked to stop and waited for, and the platform stops calling into the host.
  // What a task still answers afterwards goes nowhere: the loop refuses it.
  void shutdown();

  AppServices& services() { return *services_; }
  CommandRegistry& commands() { return commands_; }
  Bridge& bridge() { return bridge_; }
  int exit_code() const { return exit_code_; }

 private:
  void on_close_requested_hook(const std::string& label, bool& cancel);

  AppState& state_;
  Platform& platform_;
  Log& log_;
  PageBundle bundle_;
  EventHub events_;
  AppWindows windows_;
  CommandRegistry commands_;
  Bridge bridge_;
  std::shared_ptr<PageBootstrap> page_bootstrap_;
  std::unique_ptr<AppServices> services_;
  struct Facilities;
  std::unique_ptr<Facilities> facilities_;
  UpdateEnvironment updates_;
  std::optional<TimerId> recheck_timer_;
  bool shut_down_ = false;
  int exit_code_ = 0;
};

}  // namespace quorv
