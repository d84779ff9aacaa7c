#include "core/saved_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/unicode_text.hpp"
#include "base/utf8_path.hpp"
#include "core/program_files.hpp"
#include "platform/file_system.hpp"
#include "quorv/app_config.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Some error other than "nothing there" (a name too long, a folder that cannot be read) is no
// answer to whether the name is free, and ends the search.
Result<bool> exists_no_follow(const fs::path& path) {
  std::error_code ec;
  const auto type = fs::symlink_status(path, ec).type();
  if (type == fs::file_type::not_found) return false;
  if (ec) return fail(ec.message() + ": " + shortened(utf8_of(path)));
  return true;
}

// Far more numbered names than anyone keeps in one folder; past them the search gives up.
constexpr unsigned long long kMaxNumberedNames = 100'000;

// The longest tail, dot included, still taken for an extension (".markdown" is 9).
constexpr std::size_t kMaxExtensionBytes = 16;

// Where the extension starts ("report.docx" -> 6), or npos: a leading dot starts no extension, and
// neither does a tail too long to be one, or longer than half the room (it is shortened like the
// rest of the name).
std::size_t extension_dot(std::string_view name, std::size_t limit) {
  const std::size_t dot = name.rfind('.');
  const std::size_t longest = std::min(kMaxExtensionBytes, limit / 2);
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > longest) {
    return std::string_view::npos;
  }
  return dot;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Creates the file only when nothing is there ("x": exclusive) and writes all bytes at once.
PlaceOutcome write_new_file(const fs::path& path, std::string_view bytes, std::string& error) {
  std::error_code create_error;
  std::unique_ptr<std::FILE, FileCloser> file(create_new_file(path, create_error));
  if (!file) {
    if (create_error == std::errc::file_exists) return PlaceOutcome::Exists;
    error = create_error.message();
    return PlaceOutcome::Failed;
  }
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int close_result = std::fclose(file.release());
  if (written && close_result == 0) return PlaceOutcome::Placed;
  error = std::strerror(errno);
  // A truncated document must not pass for the produced file: the file was ours alone (created
  // exclusively a moment ago), so it is removed again.
  std::error_code ignored;
  fs::remove(path, ignored);
  return PlaceOutcome::Failed;
}

}  // namespace

Status check_bare_file_name(std::string_view name) {
  const bool has_separator = name.find_first_of("/\\") != std::string_view::npos;
  const bool has_drive = name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
  const bool has_nul = name.find('\0') != std::string_view::npos;
  if (has_separator || has_drive || has_nul || name == "." || name == "..") {
    return fail("文件名无效（只能是不含路径的文件名）: " + shortened(name, 200));
  }
  return success();
}

Status check_saved_file_name(std::string_view name) {
  if (auto bare = check_bare_file_name(name); !bare) return bare;
  if (names_a_program(name)) {
    return fail("文件名无效（不能保存程序、脚本、快捷方式或桌面启动项）: " + shortened(name, 200));
  }
  if (names_a_hidden_or_start_up_file(name)) {
    return fail("文件名无效（不能保存隐藏文件或系统启动时读取的文件）: " + shortened(name, 200));
  }
  return success();
}

std::string numbered_file_name(std::string_view name, unsigned long long n) {
  return fitted_file_name(name, n, std::string_view::npos);
}

std::string fitted_file_name(std::string_view name, unsigned long long n, std::size_t max_bytes) {
  std::string_view stem = name;
  std::string_view extension;
  if (const std::size_t dot = extension_dot(name, max_bytes); dot != std::string_view::npos) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);  // with its dot
  }
  if (n != 0 && extension == ".") extension = {};  // "name." -> "name (1)"
  std::string tail = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  if (n != 0 && name.empty()) stem = config::kProductName;
  tail += extension;
  // The stem gives way, cut on a character boundary, so the number and the extension stay.
  const std::size_t room = tail.size() < max_bytes ? max_bytes - tail.size() : 0;
  return std::string(utf8_prefix(stem, room)) + tail;
}

Result<fs::path> default_download_dir(const KnownFolders& folders) {
  auto path = folders.path(KnownFolder::Downloads);
  if (!path || path.value().empty()) return fail(kUnknownPath);
  return path;
}

Result<fs::path> download_target_folder(const std::optional<std::string>& download_dir,
                                        const KnownFolders& folders) {
  if (download_dir) {
    const auto trimmed = trim_white_space(*download_dir);
    if (!trimmed.empty()) return path_from_utf8(trimmed);
  }
  return default_download_dir(folders);
}

Result<fs::path> allowed_download_folder(const std::optional<std::string>& download_dir,
                                         const KnownFolders& folders,
                                         const DownloadFolders& chosen) {
  auto folder = download_target_folder(download_dir, folders);
  if (!folder) return fail(folder.error());
  if (!download_dir || trim_white_space(*download_dir).empty()) return folder;
  // Compared, and written, in one plain spelling: no "..", no ".", no trailing separator.
  const std::string named = comparable_folder(folder.value());
  if (!named.empty()) {
    if (chosen.chosen(named)) return path_from_utf8(named);
    if (auto downloads = default_download_dir(folders);
        downloads && comparable_folder(downloads.value()) == named) {
      return path_from_utf8(named);
    }
  }
  return fail(
      "produced files are saved only into the Downloads folder or a folder chosen in the "
      "folder picker, not " +
      shortened(utf8_of(folder.value())));
}

Result<std::filesystem::path> prepare_save_folder(const std::string& file_name,
                                                  const std::optional<std::string>& download_dir,
                                                  const KnownFolders& folders,
                                                  const DownloadFolders& chosen) {
  // A refused name or folder is answered before anything is created.
  if (auto name = check_saved_file_name(file_name); !name) return fail(name.error());
  auto folder = allowed_download_folder(download_dir, folders, chosen);
  if (!folder) return fail(folder.error());
  std::error_code ec;
  fs::create_directories(folder.value(), ec);
  if (ec) return fail(ec.message());
  return folder;
}

Result<SavedFile> place_under_free_name(const fs::path& folder, const std::string& file_name,
                                        const PlaceFile& place) {
  const std::size_t max_bytes = max_file_name_bytes(folder);
  for (unsigned long long n = 0; n <= kMaxNumberedNames; ++n) {
    const std::string name = fitted_file_name(file_name, n, max_bytes);
    const fs::path candidate = folder / name;
    // The empty name is the folder itself, which exists; so does anything else already there.
    if (name.empty()) continue;
    auto taken = exists_no_follow(candidate);
    if (!taken) return fail(taken.error());
    if (taken.value()) continue;
    std::string error;
    switch (place(candidate, error)) {
      case PlaceOutcome::Placed:
        return SavedFile{name, candidate};
      case PlaceOutcome::Failed:
        return fail(error);
      case PlaceOutcome::Exists:
        break;  // appeared meanwhile: take the next number
    }
  }
  return fail("no free file name for " + shortened(file_name) + " in " +
              shortened(utf8_of(folder)));
}

Result<SavedFile> save_downloaded_file(const std::string& file_name, std::string_view bytes,
                                       const std::optional<std::string>& download_dir,
                                       const KnownFolders& folders, const DownloadFolders& chosen) {
  auto folder = prepare_save_folder(file_name, download_dir, folders, chosen);
  if (!folder) return fail(folder.error());
  return place_under_free_name(folder.value(), file_name,
                               [bytes](const fs::path& candidate, std::string& error) {
                                 return write_new_file(candidate, bytes, error);
                               });
}

Json to_json(const SavedFile& saved) {
  Json record = Json::object();
  record["fileName"] = saved.file_name;
  record["path"] = utf8_of(saved.path);
  return record;
}

}  // namespace quorv
