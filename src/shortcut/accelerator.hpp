#pragma once
// Accelerator text: tokens joined by "+", modifiers first and one key last, such as
// "CmdOrCtrl+Alt+Digit1". Besides the recorder's tokens the registrar accepts the usual aliases
// (Ctrl, Option, Cmd, Esc, bare letters and digits...), in any letter case.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/hotkeys.hpp"

namespace quorv {

Result<KeyCombo> parse_accelerator(std::string_view text);

// One spelling per combination ("Control+Alt+Digit1"): two texts for the same keys give the same
// canonical text.
std::string canonical_accelerator(const KeyCombo& combo);

}  // namespace quorv
