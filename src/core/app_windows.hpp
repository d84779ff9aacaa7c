#pragma once
// The program's two windows: the convert panel (main window) and the float notification. Creation,
// bringing forward, and the float notification's size and place.
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/desktop.hpp"
#include "platform/main_loop.hpp"
#include "platform/window_system.hpp"
#include "shell/events.hpp"
#include "shell/log.hpp"

namespace quorv {

inline constexpr const char* kConvertPanel = "convert-panel";
inline constexpr const char* kFloatNotify = "float-notify";

WindowSpec convert_panel_spec();
WindowSpec float_notify_spec(LogicalPosition position);

// Runs a task once after a delay.
using RunLater = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
// A timer of the main loop: nothing waits on a thread of its own, and nothing is left running
// when the loop ends.
RunLater run_later_on_loop(MainLoop& loop);

class AppWindows {
 public:
  AppWindows(MainLoop& loop, WindowSystem& windows, Log& log, EventHub& events,
             std::function<void(const std::string&)> show_startup_error, RunLater run_later)
      : loop_(loop),
        windows_(windows),
        log_(log),
        events_(events),
        show_startup_error_(std::move(show_startup_error)),
        run_later_(std::move(run_later)) {}

  // Safe from any thread: the work is carried out on the main thread.
  void show_convert_panel();
  void show_float_notify();

  // Main thread (host commands).
  void open_convert_panel(bool auto_parse_link);
  Status hide_convert_panel();
  Status set_float_notify_expanded(bool expanded, bool preserve_position);
  Status restore_float_notify_position(std::int32_t x, std::int32_t y);

 private:
  void show_convert_panel_now();
  void show_float_notify_now();
  void on_main_thread(std::function<void()> task);

  MainLoop& loop_;
  WindowSystem& windows_;
  Log& log_;
  EventHub& events_;
  std::function<void(const std::string&)> show_startup_error_;
  RunLater run_later_;
};

}  // namespace quorv
