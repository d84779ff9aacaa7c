#pragma once
// Convert shortcuts: registering the pages' bindings system-wide and acting on a press.
#include <string>
#include <vector>

#include "core/app_services.hpp"
#include "shell/args.hpp"

namespace quorv {

struct ShortcutBinding {
  std::string format;
  std::string accelerator;
};

Result<std::vector<ShortcutBinding>> read_shortcut_bindings(const Args& args,
                                                            const std::string& key);

// Replaces every registration with the given bindings and answers one ShortcutResult per
// non-blank binding: {format, accelerator (trimmed), ok, error}. Main thread.
Result<Json> apply_convert_shortcuts(AppServices& services,
                                     const std::vector<ShortcutBinding>& bindings);

// A registered combination was pressed: bring the convert panel forward, then tell the pages the
// format. Main thread.
void on_convert_shortcut_pressed(AppServices& services, const KeyCombo& combo);

}  // namespace quorv
