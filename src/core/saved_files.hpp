#pragma once
// Writing a produced file into the user's folder without ever overwriting anything, and the folders
// the pages offer for it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/download_folders.hpp"
#include "platform/desktop.hpp"

namespace quorv {

inline constexpr const char* kUnknownPath = "unknown path";

struct SavedFile {
  std::string file_name;
  std::filesystem::path path;
};

// A bare file name: no "/" or "\", no drive ("C:"), not "." or "..", no NUL. The empty name is
// accepted: it names the folder itself and is therefore numbered ("Quorvix (1)").
Status check_bare_file_name(std::string_view name);

// A name a page may save under: bare, and not one that would start a program when opened or when
// the user logs in (".desktop", ".exe", ".lnk"...).
Status check_saved_file_name(std::string_view name);

// The n-th numbered form of a name: "report.docx" -> "report (n).docx", "archive.tar.gz" ->
// "archive.tar (n).gz", ".env" -> ".env (n)", "name." -> "name (n)", "" -> "Quorvix (n)".
std::string numbered_file_name(std::string_view name, unsigned long long n);

// The folder a save goes to: `download_dir` trimmed when not blank, else the Downloads folder.
Result<std::filesystem::path> download_target_folder(const std::optional<std::string>& download_dir,
                                                     const KnownFolders& folders);

// The folder a save may go to: the Downloads folder when `download_dir` is blank or names it, else
// the named folder only when the user chose it in the folder picker.
Result<std::filesystem::path> allowed_download_folder(
    const std::optional<std::string>& download_dir, const KnownFolders& folders,
    const DownloadFolders& chosen);

// Creates the folder (with its parents), picks the first free name and writes the bytes. The file
// is created exclusively, so a file that appears meanwhile is never overwritten either.
Result<SavedFile> save_downloaded_file(const std::string& file_name, std::string_view bytes,
                                       const std::optional<std::string>& download_dir,
                                       const KnownFolders& folders, const DownloadFolders& chosen);

Result<std::filesystem::path> default_download_dir(const KnownFolders& folders);

}  // namespace quorv
