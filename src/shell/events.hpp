#pragma once
// Host events: delivered to every window that listens to the event name. Safe to emit from any
// thread; delivery happens on the main thread.
#include <map>
#include <set>
#include <string>

#include "base/json.hpp"
#include "platform/main_loop.hpp"
#include "platform/window_system.hpp"

namespace quorv {

class EventHub {
 public:
  EventHub(MainLoop& loop, WindowSystem& windows) : loop_(loop), windows_(windows) {}

  // Main thread.
  void listen(const std::string& label, const std::string& event);
  void unlisten(const std::string& label, const std::string& event);
  void forget_window(const std::string& label);

  // Any thread.
  void emit(const std::string& event, Json payload);
  void emit_to(const std::string& label, const std::string& event, Json payload);

 private:
  void deliver(const std::string& label, const std::string& event, const Json& payload);

  MainLoop& loop_;
  WindowSystem& windows_;
  std::map<std::string, std::set<std::string>> listening_;  // label -> events; main thread only
};

}  // namespace quorv
