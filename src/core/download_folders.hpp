#pragma once
// The folders a page may save produced files into: the user's Downloads folder and the folders the
// user chose in the folder picker. The choices are remembered across runs in a file of the host's
// own, in a folder no page's store name can reach, so a page can only ever name a folder the user
// picked, never the autostart folder or any other place that runs what lands in it.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "shell/log.hpp"

namespace quorv {

class DownloadFolders {
 public:
  // Enough for every folder a user picks in practice; the oldest choice is forgotten first.
  static constexpr std::size_t kMaxRemembered = 64;

  DownloadFolders(std::filesystem::path file, Log& log);

  // A folder the user chose in the folder picker; kept for this and later runs.
  void remember(const std::filesystem::path& folder);
  bool chosen(const std::filesystem::path& folder) const;
  // Every chosen folder, oldest first.
  std::vector<std::filesystem::path> folders() const;

 private:
  void save() const;

  std::filesystem::path file_;
  Log& log_;
  mutable std::mutex mutex_;
  std::vector<std::string> folders_;  // in the compared form, oldest first
};

// The form in which folders are compared: absolute, lexically normal, without a trailing
// separator. Empty for a relative path (never a chosen folder).
std::string comparable_folder(const std::filesystem::path& folder);

}  // namespace quorv
