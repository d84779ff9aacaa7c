#pragma once
// Downloading a produced file from a file host straight into the user's folder. The body streams
// into a hidden temporary file beside the target, which takes its final name only once the whole
// file is there, under the naming and folder rules of save_downloaded_file: the page never holds
// the file, and a failed download never leaves a file, whole or partial, behind.
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "core/download_folders.hpp"
#include "core/saved_files.hpp"
#include "platform/desktop.hpp"
#include "shell/http_facility.hpp"

namespace quorv {

struct FileDownload {
  std::string url;        // on a permitted file host; redirects only to permitted addresses
  std::string file_name;  // a bare name, numbered when taken
  std::optional<std::string> download_dir;  // as for save_downloaded_file
};

// The failure of an address that answered outside 200-299: "下载失败 (HTTP 404 Not Found)".
std::string download_status_failure(long status);

// Runs on the calling thread (never the main thread) until the file is in place or the download
// failed; `cancel` ends it from any thread.
Result<SavedFile> download_to_folder(HttpFacility& http, const FileDownload& download,
                                     const KnownFolders& folders, const DownloadFolders& chosen,
                                     HttpCancel& cancel);

// Removes the temporary files that downloads of an earlier run left in `folders` when that run was
// killed: only files of the name downloads give them, never a link or a folder. Call it only when
// no other copy of the program is running (its downloads would lose their files).
void remove_left_partial_downloads(const std::vector<std::filesystem::path>& folders);

}  // namespace quorv
