#pragma once
#include <functional>
#include <string>

#include "base/result.hpp"

namespace quorv {

// What one read of the system clipboard found.
struct ClipboardRead {
  enum class Kind {
    Text,     // text is set
    NoText,   // empty, or a picture or another non-text format
    Private,  // the copying program asked clipboard watchers to look away (a password manager)
    Own,      // text copied by this program itself (a selection in its pages, its rich-text copy)
  };
  Kind kind = Kind::NoText;
  std::string text;  // UTF-8
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Safe to call from any thread. An error means the clipboard could not be read (busy, timed out).
  virtual Result<ClipboardRead> read() = 0;

  // Main thread. Asks the system to call `on_change` each time a copy replaces the clipboard's
  // content (a new owner of the CLIPBOARD selection on X11; WM_CLIPBOARDUPDATE after
  // AddClipboardFormatListener on Windows), so a copy is seen at once instead of at the next poll.
  // `on_change` runs on the main thread, must return quickly and may be called for a copy whose
  // text is the same as before. A later call replaces the earlier callback; an empty callback stops
  // the notices. Answers false when this system cannot tell changes: the caller keeps polling
  // alone.
  virtual bool watch_changes(std::function<void()> on_change) = 0;
};

}  // namespace quorv
