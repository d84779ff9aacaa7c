#include "lib/tray.hpp"

#include "quorv/app_config.hpp"

namespace quorv {

TraySpec main_tray_spec(AppServices& services) {
  TraySpec spec;
  spec.id = kMainTray;
  spec.tooltip = std::string(config::kProductName);
  // The program carries no icon image of its own yet; the tray facility then shows the icon
  // without one (the GTK backend falls back to a themed icon name).
  spec.menu = {{kTrayShow, "打开主面板"}, {kTrayQuit, "退出"}};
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
  if (tray.exists(kMainTray)) return success();
  return tray.create(main_tray_spec(services));
}

void remove_tray(AppServices& services) { services.platform.tray->remove(kMainTray); }

}  // namespace quorv
