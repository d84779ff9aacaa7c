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

// What open and reveal answer when the system was asked but reports that it did not succeed.
inline constexpr const char* kOpenFailedText = "打开文件失败";
inline constexpr const char* kRevealFailedText = "打开所在文件夹失败";

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a file, folder or address with its registered program. No command interpreter ever sees
  // the argument. Fails with the system's text when the request cannot be made, or with
  // kOpenFailedText when the system refused it.
  virtual Status open(const std::string& path_or_url) = 0;
  // Shows the item selected in the file manager (or at least its folder). Fails with the system's
  // text when the file manager cannot be started, or with kRevealFailedText when it failed.
  virtual Status reveal(const std::filesystem::path& path) = 0;
};

}  // namespace quorv
