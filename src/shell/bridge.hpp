#pragma once
// Connects the pages to the command registry: reads each page message, dispatches it and sends the
// one answer back to the window it came from.
#include <string>

#include "platform/main_loop.hpp"
#include "platform/window_system.hpp"
#include "shell/command_registry.hpp"

namespace quorv {

class Bridge {
 public:
  Bridge(MainLoop& loop, WindowSystem& windows, const CommandRegistry& commands)
      : loop_(loop), windows_(windows), commands_(commands) {}

  // Main thread: a message posted by the page of window `label`.
  void on_page_message(const std::string& label, std::string_view message);

 private:
  void answer(const std::string& label, std::int64_t id, Result<Json> result);

  MainLoop& loop_;
  WindowSystem& windows_;
  const CommandRegistry& commands_;
};

}  // namespace quorv
