/*
 * Describes the main tray icon and creates or removes it; its left click and menu items reach the
 * program only through the services the handlers capture.
 */
#include "app/main_tray.hpp"

#include "base/app_icon.hpp"
#include "quorv/app_config.hpp"

namespace quorv {

TraySpec main_tray_spec(AppServices& services) {
  TraySpec spec;
  spec.id = kMainTray;
  spec.tooltip = std::string(config::kProductName);
  // The default window icon; a build without one gets an icon without image.
  spec.icon_png = std::string(app_icon_png());
  spec.menu = {{kTrayShow, "打开主面板"}, {kTrayQuit, "退出"}};
  // The handlers hold services by reference, so the services must outlive the tray icon.
  spec.on_left_click_release = [&services] { services.windows.show_convert_panel(); };
  spec.on_menu_item = [&services](const std::string& item) {
    if (item == kTrayShow) {
      services.windows.show_convert_panel();
    } else if (item == kTrayQuit) {
      services.request_exit(0);
    }
  };
  return spec;
}

Status ensure_tray(AppServices& services) {
  Tray& tray = *services.platform.tray;
  // Checking first makes repeated calls succeed without creating a second icon.
  if (tray.exists(kMainTray)) return success();
  return tray.create(main_tray_spec(services));
}

void remove_tray(AppServices& services) { services.platform.tray->remove(kMainTray); }

}  // namespace quorv
