/*
 * Keeps, per window label, the set of event names that window listens to, and delivers an emitted
 * event by posting a task to the main loop, which then finds each matching listener and runs the
 * script built by event_script in that window.
 */
#include "shell/events.hpp"

#include "shell/bridge_message.hpp"

namespace quorv {

void EventHub::listen(const std::string& label, const std::string& event) {
  listening_[label].insert(event);
}

void EventHub::unlisten(const std::string& label, const std::string& event) {
  if (auto it = listening_.find(label); it != listening_.end()) it->second.erase(event);
}

void EventHub::forget_window(const std::string& label) { listening_.erase(label); }

void EventHub::emit(const std::string& event, Json payload) {
  // The listener table is read only inside the posted task, so what decides delivery is the
  // listening state when the task runs, not when emit is called.
  loop_.post([this, event, payload = std::move(payload)] {
    for (const auto& [label, events] : listening_) {
      if (events.contains(event)) deliver(label, event, payload);
    }
  });
}

void EventHub::emit_to(const std::string& label, const std::string& event, Json payload) {
  loop_.post([this, label, event, payload = std::move(payload)] {
    const auto it = listening_.find(label);
    if (it != listening_.end() && it->second.contains(event)) deliver(label, event, payload);
  });
}

void EventHub::deliver(const std::string& label, const std::string& event, const Json& payload) {
  // A label whose window no longer exists is skipped.
  if (auto window = windows_.find_window(label)) {
    window->evaluate_script(event_script(event, payload));
  }
}

}  // namespace quorv
