/*
 * Applies settings by first making the tray icon match close-to-tray, then storing the record, so
 * a failed tray creation leaves the stored settings unchanged.
 */
#include "app/host_settings.hpp"

#include "app/main_tray.hpp"

namespace quorv {

Status set_app_settings(AppServices& services, const AppSettings& settings) {
  if (settings.minimize_to_tray) {
    if (auto created = ensure_tray(services); !created) {
      services.log.error("tray", "创建托盘图标失败", created.error());
      return created;
    }
  } else {
    remove_tray(services);
  }
  if (!services.state.settings.set(settings)) return fail(kSettingsLockFailed);
  return success();
}

}  // namespace quorv
