// Global shortcuts with RegisterHotKey on a hidden window of the main thread. A combination held by
// another program makes the registration fail with the system's text.
#include "platform/win32/win32_api.hpp"

#include <map>
#include <optional>
#include <vector>

#include "platform/win32/win32_message_window.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

// Maps a key code name to a virtual-key code, or nullopt if none is known. Letters and digits use
// their uppercase ASCII value ("KeyA" gives 'A', "Digit5" gives '5'), and "Numpad3" gives
// VK_NUMPAD0 + 3.
std::optional<UINT> virtual_key_of(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<UINT>(code[3]);
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return static_cast<UINT>(code[5]);
  }
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
    return static_cast<UINT>(VK_NUMPAD0 + (code[6] - '0'));
  }
  // Function keys: "F12" gives VK_F1 + 11. "F25" is out of range and falls through to the table,
  // where it is not found.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' && code[1] >= '1' && code[1] <= '9') {
    const int n = std::stoi(code.substr(1));
    if (n >= 1 && n <= 24) return static_cast<UINT>(VK_F1 + (n - 1));
  }
  static const std::map<std::string, UINT> kNamed = {
      {"Space", VK_SPACE},
      {"Enter", VK_RETURN},
      {"Tab", VK_TAB},
      {"Escape", VK_ESCAPE},
      {"Backspace", VK_BACK},
      {"Delete", VK_DELETE},
      {"Insert", VK_INSERT},
      {"Home", VK_HOME},
      {"End", VK_END},
      {"PageUp", VK_PRIOR},
      {"PageDown", VK_NEXT},
      {"ArrowUp", VK_UP},
      {"ArrowDown", VK_DOWN},
      {"ArrowLeft", VK_LEFT},
      {"ArrowRight", VK_RIGHT},
      {"Minus", VK_OEM_MINUS},
      {"Equal", VK_OEM_PLUS},
      {"Comma", VK_OEM_COMMA},
      {"Period", VK_OEM_PERIOD},
      {"Slash", VK_OEM_2},
      {"Backslash", VK_OEM_5},
      {"Semicolon", VK_OEM_1},
      {"Quote", VK_OEM_7},
      {"Backquote", VK_OEM_3},
      {"BracketLeft", VK_OEM_4},
      {"BracketRight", VK_OEM_6},
      {"NumpadAdd", VK_ADD},
      {"NumpadSubtract", VK_SUBTRACT},
      {"NumpadMultiply", VK_MULTIPLY},
      {"NumpadDivide", VK_DIVIDE},
      {"NumpadDecimal", VK_DECIMAL},
      {"PrintScreen", VK_SNAPSHOT},
      {"ScrollLock", VK_SCROLL},
      {"Pause", VK_PAUSE},
  };
  const auto it = kNamed.find(code);
  if (it == kNamed.end()) return std::nullopt;
  return it->second;
}

// Turns the KeyCombo modifier bits into RegisterHotKey's MOD_ flags; Super maps to the Windows
// key.
UINT hotkey_modifiers(std::uint32_t modifiers) {
  // No auto-repeat: holding the keys converts once.
  UINT mask = MOD_NOREPEAT;
  if (modifiers & KeyCombo::Shift) mask |= MOD_SHIFT;
  if (modifiers & KeyCombo::Control) mask |= MOD_CONTROL;
  if (modifiers & KeyCombo::Alt) mask |= MOD_ALT;
  if (modifiers & KeyCombo::Super) mask |= MOD_WIN;
  return mask;
}

class Win32Hotkeys final : public Hotkeys {
 public:
  Win32Hotkeys()
      : window_([this](UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
          if (message != WM_HOTKEY) return false;
          for (const auto& [id, combo] : registered_) {
            if (id == static_cast<int>(wparam)) {
              if (handler_) handler_(combo);
              break;
            }
          }
          result = 0;
          return true;
        }) {}

  // Runs before the members are destroyed, so window_ is still valid when the hotkeys are
  // unregistered.
  ~Win32Hotkeys() override { (void)unregister_all(); }

  void set_handler(std::function<void(const KeyCombo&)> on_pressed) override {
    handler_ = std::move(on_pressed);
  }

  Status register_combo(const KeyCombo& combo) override {
    for (const auto& [id, known] : registered_) {
      // A combination already held by this object is refused before the system is asked.
      if (known == combo) return fail(kHotkeyAlreadyRegistered);
    }
    const auto key = virtual_key_of(combo.code);
    if (!key) return fail("the key `" + combo.code + "` has no Windows virtual-key code");
    // The id is used up even when registration fails; ids only ever increase and are never reused.
    const int id = next_id_++;
    if (!RegisterHotKey(window_.handle(), id, hotkey_modifiers(combo.modifiers), *key)) {
      return fail(system_error_text(GetLastError()));
    }
    registered_.emplace_back(id, combo);
    return success();
  }

  Status unregister_all() override {
    // UnregisterHotKey's results are ignored; the list is cleared and the call always succeeds.
    for (const auto& [id, combo] : registered_) UnregisterHotKey(window_.handle(), id);
    registered_.clear();
    return success();
  }

 private:
  MessageWindow window_;
  std::function<void(const KeyCombo&)> handler_;
  // Pairs each registered id with its combo, in registration order.
  std::vector<std::pair<int, KeyCombo>> registered_;
  int next_id_ = 1;  // RegisterHotKey ids of a program lie in 0x0000..0xBFFF
};

}  // namespace

std::unique_ptr<Hotkeys> make_hotkeys() { return std::make_unique<Win32Hotkeys>(); }

}  // namespace quorv::win32
