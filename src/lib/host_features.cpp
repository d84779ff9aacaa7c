// Placeholder wiring until the host features land: no feature commands, no watcher, and an update
// check that reports it has no updater.
#include "lib/host_features.hpp"

namespace quorv {

void register_host_feature_commands(CommandRegistry&, AppServices&, HttpFacility&) {}
void install_host_feature_handlers(AppServices&) {}
void start_clipboard_watcher(AppServices&) {}
void start_update_check(AppServices& services, HttpFacility&) {
  services.log.error("updater", "获取 updater 失败", "this build has no updater yet");
}

}  // namespace quorv
