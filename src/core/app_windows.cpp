/*
 * Creates and shows the convert panel and the float notice on the main loop's thread; calls from
 * other threads are posted there by on_main_thread. An existing window is restored, shown and
 * focused, with each failing step logged, while a missing window is built from its spec. Resizing
 * the float notice and restoring its position keep it inside the work area of the monitor that
 * holds the point, using the window_placement helpers.
 */
#include "core/app_windows.hpp"

#include "core/window_placement.hpp"
#include "quorv/app_config.hpp"

namespace quorv {

WindowSpec convert_panel_spec() {
  WindowSpec spec;
  spec.label = kConvertPanel;
  spec.route = "index.html#/convert-panel";
  spec.title = std::string(config::kProductName);
  spec.size = {900, 680};
  // Because min_size equals the opening size, the panel can grow but never shrinks below it.
  spec.min_size = LogicalSize{900, 680};
  spec.position = std::nullopt;  // centred
  spec.resizable = true;
  spec.always_on_top = false;
  spec.skip_taskbar = false;
  return spec;
}

WindowSpec float_notify_spec(LogicalPosition position) {
  WindowSpec spec;
  spec.label = kFloatNotify;
  spec.route = "index.html#/float-notify";
  spec.title = "";
  spec.size = kFloatCollapsed;
  spec.position = position;
  spec.resizable = false;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  return spec;
}

// Each call schedules a single-shot timer. `loop` is captured by reference, so it must outlive the
// returned function.
RunLater run_later_on_loop(MainLoop& loop) {
  return [&loop](std::chrono::milliseconds delay, std::function<void()> task) {
    loop.add_timer(delay, /*repeat=*/false, std::move(task));
  };
}

void AppWindows::on_main_thread(std::function<void()> task) {
  // On the main thread the task runs inline. From the watcher it is posted, so show_* returns
  // before the window changes.
  if (loop_.is_main_thread()) {
    task();
  } else {
    loop_.post(std::move(task));
  }
}

void AppWindows::show_convert_panel() {
  on_main_thread([this] { show_convert_panel_now(); });
}

void AppWindows::show_float_notify() {
  on_main_thread([this] { show_float_notify_now(); });
}

void AppWindows::show_convert_panel_now() {
  if (auto window = windows_.find_window(kConvertPanel)) {
    // Each step runs even when the one before failed.
    if (auto minimized = window->is_minimized(); minimized && minimized.value()) {
      if (auto restored = window->unminimize(); !restored) {
        log_.error("window", "还原 convert-panel 失败", restored.error());
      }
    }
    if (auto shown = window->show(); !shown) {
      log_.error("window", "显示 convert-panel 失败", shown.error());
    }
    if (auto focused = window->set_focus(); !focused) {
      log_.error("window", "聚焦 convert-panel 失败", focused.error());
    }
    return;
  }
  if (auto created = windows_.create_window(convert_panel_spec()); !created) {
    log_.error("window", "创建 convert-panel 窗口失败", created.error());
    // Only the convert panel's creation failure also reaches show_startup_error_; the float
    // notice's is only logged.
    show_startup_error_("窗口创建失败：" + created.error());
  }
}

void AppWindows::show_float_notify_now() {
  if (auto window = windows_.find_window(kFloatNotify)) {
    if (auto shown = window->show(); !shown) {
      log_.error("window", "显示 float-notify 失败", shown.error());
    }
    if (auto focused = window->set_focus(); !focused) {
      log_.error("window", "聚焦 float-notify 失败", focused.error());
    }
    return;
  }
  // The corner is computed from the collapsed size, and only when the window is created.
  const auto position =
      float_notify_corner(kFloatCollapsed.width, kFloatCollapsed.height, windows_.monitors(),
                          windows_.primary_monitor(), windows_.cursor_position());
  if (auto created = windows_.create_window(float_notify_spec(position)); !created) {
    log_.error("window", "创建 float-notify 窗口失败", created.error());
  }
}

void AppWindows::open_convert_panel(bool auto_parse_link) {
  // The check must come before showing, because show_convert_panel_now creates the panel when it
  // is absent.
  const bool existed = windows_.find_window(kConvertPanel) != nullptr;
  show_convert_panel_now();
  if (!auto_parse_link) return;
  if (existed) {
    // An existing page is already listening, so the event is sent at once.
    events_.emit("auto-parse-link", nullptr);
    return;
  }
  // A new page needs a moment before it listens; the command does not wait for it.
  run_later_(std::chrono::milliseconds(400),
             [&events = events_] { events.emit("auto-parse-link", nullptr); });
}

Status AppWindows::hide_convert_panel() {
  auto window = windows_.find_window(kConvertPanel);
  // A missing window is not an error; nothing is done.
  if (!window) return success();
  return window->hide();
}

Status AppWindows::set_float_notify_expanded(bool expanded, bool preserve_position) {
  auto window = windows_.find_window(kFloatNotify);
  if (!window) return success();
  const LogicalSize size = expanded ? kFloatExpanded : kFloatCollapsed;

  std::optional<PhysicalPosition> kept;
  if (preserve_position) {
    // A failed position query leaves `kept` empty, and the window then goes to a corner.
    if (auto p = window->outer_position()) kept = p.value();
  }
  // The size is set first; if that fails, the window is not moved.
  if (auto resized = window->set_size(size); !resized) return resized;

  if (kept) {
    const auto monitor = monitor_for_point(*kept, windows_.monitors(), window->current_monitor(),
                                           windows_.primary_monitor());
    // When no monitor is found, the old point is used unclamped.
    if (!monitor) return window->set_physical_position(*kept);
    const double s = monitor->scale_factor;
    // The logical size is converted with the monitor's scale factor so it can be compared with the
    // physical work area.
    return window->set_physical_position(
        clamp_to_work_area(kept->x, kept->y, to_physical_length(size.width, s),
                           to_physical_length(size.height, s), *monitor));
  }
  // Without a kept point, the window snaps to the corner of its current monitor, or else is placed
  // as it is at creation.
  if (const auto monitor = window->current_monitor()) {
    return window->set_position(corner_of(*monitor, size.width, size.height));
  }
  return window->set_position(float_notify_corner(size.width, size.height, windows_.monitors(),
                                                  windows_.primary_monitor(),
                                                  windows_.cursor_position()));
}

Status AppWindows::restore_float_notify_position(std::int32_t x, std::int32_t y) {
  auto window = windows_.find_window(kFloatNotify);
  if (!window) return success();
  const PhysicalPosition point{x, y};
  const auto monitor = monitor_for_point(point, windows_.monitors(), window->current_monitor(),
                                         windows_.primary_monitor());
  if (!monitor) return window->set_physical_position(point);
  // outer_size is already physical, so it is passed to the clamp without scaling.
  const auto size = window->outer_size();
  if (!size) return fail(size.error());
  return window->set_physical_position(
      clamp_to_work_area(x, y, size.value().width, size.value().height, *monitor));
}

}  // namespace quorv
