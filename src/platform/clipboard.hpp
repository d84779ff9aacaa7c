#pragma once
#include <string>

#include "base/result.hpp"

namespace quorv {

// What one read of the system clipboard found.
struct ClipboardRead {
  enum class Kind {
    Text,     // text is set
    NoText,   // empty, or a picture or another non-text format
    Private,  // the copying program asked clipboard watchers to look away (a password manager)
  };
  Kind kind = Kind::NoText;
  std::string text;  // UTF-8
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Safe to call from any thread. An error means the clipboard could not be read (busy, timed out).
  virtual Result<ClipboardRead> read() = 0;
};

}  // namespace quorv
