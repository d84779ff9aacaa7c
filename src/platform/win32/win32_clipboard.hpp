#pragma once
// The Windows clipboard's Unicode text.
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "platform/clipboard.hpp"

namespace quorv::win32 {

// What a read answers when it fails, as the watcher logs it.
inline constexpr const char* kClipboardNoText =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";
inline constexpr const char* kClipboardHeld =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* kClipboardNotConverted =
    "The image or the text that was about the be transferred to/from the clipboard could not be "
    "converted to the appropriate format.";

// Reads CF_UNICODETEXT from any thread: six attempts 5 ms apart to open a clipboard another
// program holds; content marked "don't monitor" by the program that copied it reads as Private.
std::unique_ptr<Clipboard> make_win32_clipboard();

// Puts UTF-8 text on the clipboard as CF_UNICODETEXT (the same six attempts to open it).
Status write_clipboard_text(std::string_view text);

}  // namespace quorv::win32
