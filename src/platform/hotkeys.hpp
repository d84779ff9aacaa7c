#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace quorv {

// A system-wide key combination in a platform-neutral form.
struct KeyCombo {
  enum Modifier : std::uint32_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };
  std::uint32_t modifiers = 0;
  std::string code;  // a key code name such as "Digit1", "KeyA", "F5", "Space"
  bool operator==(const KeyCombo&) const = default;
};

// Error text of a combination registered twice by the program itself.
inline constexpr const char* kHotkeyAlreadyRegistered = "HotKey already registered";

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  // Main thread only. The handler runs on the main thread when a registered combination is
  // pressed (never on its release).
  virtual void set_handler(std::function<void(const KeyCombo&)> on_pressed) = 0;
  // Fails with the registrar's text when the combination is taken: by another program, or by an
  // earlier registration of this program (kHotkeyAlreadyRegistered).
  virtual Status register_combo(const KeyCombo& combo) = 0;
  // Removes every combination this program registered.
  virtual Status unregister_all() = 0;
};

}  // namespace quorv
