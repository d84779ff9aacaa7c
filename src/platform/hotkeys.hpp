#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.hpp"

namespace quorv {

// A system-wide key combination in a platform-neutral form.
struct KeyCombo {
  enum Modifier : std::uint32_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };
  std::uint32_t modifiers = 0;
  std::string code;  // a key code name such as "Digit1", "KeyA", "F5", "Space"
  bool operator==(const KeyCombo&) const = default;
};

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  // Main thread only. The handler runs on the main thread when a registered combination is pressed.
  virtual void set_handler(std::function<void(const KeyCombo&)> on_pressed) = 0;
  virtual Status register_combo(const KeyCombo& combo) = 0;
  virtual void unregister_combo(const KeyCombo& combo) = 0;
};

}  // namespace quorv
