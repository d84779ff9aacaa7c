#pragma once
// Writing a produced file into the user's folder without ever overwriting anything, and the folders
// the pages offer for it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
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

// The n-th numbered form of a name (n = 0: the name itself) cut to at most `max_bytes` bytes: the
// part before the extension gives way, on a character boundary, so that the number and the
// extension stay ("<300 × a>.docx" -> "<250 × a>.docx" for 255 bytes).
std::string fitted_file_name(std::string_view name, unsigned long long n, std::size_t max_bytes);

// The folder a save goes to: `download_dir` trimmed when not blank, else the Downloads folder.
Result<std::filesystem::path> download_target_folder(const std::optional<std::string>& download_dir,
                                                     const KnownFolders& folders);

// The folder a save may go to: the Downloads folder when `download_dir` is blank or names it, else
// the named folder only when the user chose it in the folder picker.
Result<std::filesystem::path> allowed_download_folder(
    const std::optional<std::string>& download_dir, const KnownFolders& folders,
    const DownloadFolders& chosen);

// Checks the name and the folder (check_saved_file_name, allowed_download_folder) and creates the
// folder with its parents: what every save does before it writes anything.
Result<std::filesystem::path> prepare_save_folder(const std::string& file_name,
                                                  const std::optional<std::string>& download_dir,
                                                  const KnownFolders& folders,
                                                  const DownloadFolders& chosen);

enum class PlaceOutcome { Placed, Exists, Failed };
// Puts the file at `candidate` only when nothing is there, atomically; Exists when something is,
// Failed with the system's text in `error`.
using PlaceFile =
    std::function<PlaceOutcome(const std::filesystem::path& candidate, std::string& error)>;

// Offers `place` the name, then its numbered forms ("a (1).docx", "a (2).docx"...), each cut to
// what the folder's file system takes, until one is free and taken; the name of a file that
// appears meanwhile is skipped, never overwritten. Any other answer than "something is there"
// ends the search with its error.
Result<SavedFile> place_under_free_name(const std::filesystem::path& folder,
                                        const std::string& file_name, const PlaceFile& place);

// Creates the folder (with its parents), picks the first free name and writes the bytes. The file
// is created exclusively, so a file that appears meanwhile is never overwritten either.
Result<SavedFile> save_downloaded_file(const std::string& file_name, std::string_view bytes,
                                       const std::optional<std::string>& download_dir,
                                       const KnownFolders& folders, const DownloadFolders& chosen);

Result<std::filesystem::path> default_download_dir(const KnownFolders& folders);

// The saved-file record the pages get: {fileName, path}.
Json to_json(const SavedFile& saved);

}  // namespace quorv
