#pragma once
// Desktop-session services used by the host commands: start at log-in, the folder picker, and
// opening or revealing files with the desktop's own programs.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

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

// What open and reveal answer when the system was asked but declined.
inline constexpr const char* kOpenFailedText = "打开文件失败";
inline constexpr const char* kRevealFailedText = "打开所在文件夹失败";

// How the system answered a request to open or reveal something it was handed.
enum class LaunchAnswer {
  Started,   // handed over to the program registered for it
  Declined,  // the system was asked and reported that it did not succeed (no program for it...)
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a local file or folder with its registered program. The host has checked the path
  // (absolute, existing, not a program or a desktop entry); no command interpreter ever sees it.
  // An error is the system's text when the request could not be made at all.
  virtual Result<LaunchAnswer> open_file(const std::filesystem::path& path) = 0;
  // Opens an address (mail, telephone, web) with the system's handler for its scheme.
  virtual Result<LaunchAnswer> open_address(const std::string& address) = 0;
  // Shows the item selected in the file manager (or at least its folder).
  virtual Result<LaunchAnswer> reveal(const std::filesystem::path& path) = 0;
};

}  // namespace quorv
