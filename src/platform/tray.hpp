/*
 * Platform-neutral tray interface. A TraySpec gives an icon its id, tooltip, PNG image and menu,
 * plus callbacks for a left-click release and for a chosen menu item, which receives that item's
 * id.
 */
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace quorv {

struct TrayMenuItem {
  std::string id;
  std::string label;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::string icon_png;  // PNG bytes; empty: no image
  std::vector<TrayMenuItem> menu;
  std::function<void()> on_left_click_release;
  std::function<void(const std::string& item_id)> on_menu_item;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread only.
  virtual Status create(const TraySpec& spec) = 0;
  virtual void remove(const std::string& id) = 0;
  virtual bool exists(const std::string& id) const = 0;
};

}  // namespace quorv
