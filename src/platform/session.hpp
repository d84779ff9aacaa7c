#pragma once
// Desktop-session services used by the host commands: start at log-in, the folder picker, and
// opening or revealing files with the desktop's own programs.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.hpp"

namespace quorv {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() const = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Blocks (running a nested dialog loop) until the user chooses a folder or cancels (nullopt).
  virtual std::optional<std::filesystem::path> pick_folder(
      const std::optional<std::filesystem::path>& start) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a file, folder or address with its registered program. No command interpreter ever sees
  // the argument.
  virtual Status open(const std::string& path_or_url) = 0;
  // Shows the item selected in the file manager.
  virtual Status reveal(const std::filesystem::path& path) = 0;
};

}  // namespace quorv
