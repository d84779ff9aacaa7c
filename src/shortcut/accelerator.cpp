#include "shortcut/accelerator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace quorv {
namespace {

// Lowering is ASCII only: bytes outside A-Z, UTF-8 included, pass unchanged, so a token can match
// only the ASCII tables.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Expects a lowered token. Every CmdOrCtrl spelling maps to Control, while cmd and command on
// their own map to Super.
std::optional<std::uint32_t> modifier_of(const std::string& token) {
  static const std::array<std::pair<std::string_view, std::uint32_t>, 12> kModifiers = {{
      // "CmdOrCtrl" is Command on macOS only; this host runs elsewhere.
      {"cmdorctrl", KeyCombo::Control},
      {"commandorcontrol", KeyCombo::Control},
      {"commandorctrl", KeyCombo::Control},
      {"cmdorcontrol", KeyCombo::Control},
      {"control", KeyCombo::Control},
      {"ctrl", KeyCombo::Control},
      {"alt", KeyCombo::Alt},
      {"option", KeyCombo::Alt},
      {"shift", KeyCombo::Shift},
      {"super", KeyCombo::Super},
      {"cmd", KeyCombo::Super},
      {"command", KeyCombo::Super},
  }};
  for (const auto& [name, bit] : kModifiers) {
    if (token == name) return bit;
  }
  // meta and win are two more spellings of Super, kept outside the table.
  if (token == "meta" || token == "win") return KeyCombo::Super;
  return std::nullopt;
}

// Named keys beyond letters, digits, the keypad digits and function keys.
const std::vector<std::pair<std::string, std::string>>& named_keys() {
  static const std::vector<std::pair<std::string, std::string>> kNames = {
      {"space", "Space"},
      {"enter", "Enter"},
      {"return", "Enter"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"arrowup", "ArrowUp"},
      {"up", "ArrowUp"},
      {"arrowdown", "ArrowDown"},
      {"down", "ArrowDown"},
      {"arrowleft", "ArrowLeft"},
      {"left", "ArrowLeft"},
      {"arrowright", "ArrowRight"},
      {"right", "ArrowRight"},
      {"minus", "Minus"},
      {"equal", "Equal"},
      {"comma", "Comma"},
      {"period", "Period"},
      {"slash", "Slash"},
      {"backslash", "Backslash"},
      {"semicolon", "Semicolon"},
      {"quote", "Quote"},
      {"backquote", "Backquote"},
      {"bracketleft", "BracketLeft"},
      {"bracketright", "BracketRight"},
      {"numpadadd", "NumpadAdd"},
      {"numpadsubtract", "NumpadSubtract"},
      {"numpadmultiply", "NumpadMultiply"},
      {"numpaddivide", "NumpadDivide"},
      {"numpaddecimal", "NumpadDecimal"},
      {"numpadenter", "NumpadEnter"},
      {"printscreen", "PrintScreen"},
      {"scrolllock", "ScrollLock"},
      {"pause", "Pause"},
  };
  return kNames;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Expects a lowered, trimmed token and returns a code such as "KeyA", or nothing when the token is
// not a key.
std::optional<std::string> key_code_of(const std::string& token) {
  // Letters: "KeyA" or "A".
  if (token.size() == 4 && token.starts_with("key") && token[3] >= 'a' && token[3] <= 'z') {
    return std::string("Key") + static_cast<char>(token[3] - 'a' + 'A');
  }
  // Letters are tried before the named keys, so a one-character token such as "f" becomes KeyF.
  if (token.size() == 1 && token[0] >= 'a' && token[0] <= 'z') {
    return std::string("Key") + static_cast<char>(token[0] - 'a' + 'A');
  }
  // Digits of the main block: "Digit1" or "1".
  if (token.size() == 6 && token.starts_with("digit") && is_digit(token[5])) {
    return "Digit" + token.substr(5);
  }
  if (token.size() == 1 && is_digit(token[0])) return "Digit" + token;
  // Keypad digits: "Numpad7" or "Num7".
  if (token.size() == 7 && token.starts_with("numpad") && is_digit(token[6])) {
    return "Numpad" + token.substr(6);
  }
  if (token.size() == 4 && token.starts_with("num") && is_digit(token[3])) {
    return "Numpad" + token.substr(3);
  }
  // Function keys F1 to F24.
  if (token.size() >= 2 && token.size() <= 3 && token[0] == 'f' &&
      std::all_of(token.begin() + 1, token.end(), is_digit) && token[1] != '0') {
    // Only f followed by one or two digits with no leading zero gets here, so stoi sees a small
    // number: "f12" gives F12, while "f25" and "f05" find no named key and are refused.
    const int n = std::stoi(token.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  // Named keys are tried last, and aliases such as up and esc give the same code as their long
  // forms.
  for (const auto& [name, code] : named_keys()) {
    if (token == name) return code;
  }
  return std::nullopt;
}

}  // namespace

Result<KeyCombo> parse_accelerator(std::string_view text) {
  KeyCombo combo;
  std::optional<std::string> key;
  // Example: " Ctrl + Shift+a" splits into "ctrl", "shift" and "a", giving Control|Shift with code
  // KeyA.
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    const std::string_view raw =
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    std::string token = lower(raw);
    // Only spaces are trimmed. An all-space part erases to empty, because find_first_not_of gives
    // npos and the second erase then starts at 0.
    token.erase(0, token.find_first_not_of(' '));
    token.erase(token.find_last_not_of(' ') + 1);
    // This catches "Ctrl++A", a leading or trailing '+', and empty text.
    if (token.empty()) {
      return fail("accelerator `" + std::string(text) + "` has an empty part");
    }
    // This is checked before the part is classified, so "A+Ctrl" fails even though Ctrl is a
    // modifier. A repeated modifier only ORs the same bit again.
    if (key) {
      return fail("accelerator `" + std::string(text) + "` has a part after its key `" +
                  std::string(raw) + "`");
    }
    if (const auto modifier = modifier_of(token)) {
      combo.modifiers |= *modifier;
    } else if (auto code = key_code_of(token)) {
      key = std::move(code);
    } else {
      return fail("unknown key `" + std::string(raw) + "` in accelerator `" + std::string(text) +
                  "`");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers alone, as in "Ctrl+Shift", are refused.
  if (!key) return fail("accelerator `" + std::string(text) + "` has no key");
  combo.code = std::move(*key);
  return combo;
}

std::string canonical_accelerator(const KeyCombo& combo) {
  std::string text;
  // The fixed order makes "Alt+Ctrl+1" and "cmdorctrl+alt+digit1" both give "Control+Alt+Digit1".
  const std::array<std::pair<std::uint32_t, const char*>, 4> kOrder = {{
      {KeyCombo::Control, "Control"},
      {KeyCombo::Alt, "Alt"},
      {KeyCombo::Shift, "Shift"},
      {KeyCombo::Super, "Super"},
  }};
  for (const auto& [bit, name] : kOrder) {
    if (combo.modifiers & bit) {
      text += name;
      text += '+';
    }
  }
  return text + combo.code;
}

}  // namespace quorv
