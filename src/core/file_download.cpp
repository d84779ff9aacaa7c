#include "core/file_download.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <system_error>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryNameAttempts = 16;
constexpr std::string_view kTemporaryPrefix = ".quorvix-download-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr std::size_t kTemporaryDigits = 16;

// Hidden, and named so that a user who sees one knows whose it is.
std::string temporary_file_name() {
  std::random_device random;
  std::uniform_int_distribution<std::uint64_t> any;
  char suffix[kTemporaryDigits + 1];
  std::snprintf(suffix, sizeof suffix, "%016" PRIx64, any(random));
  return std::string(kTemporaryPrefix) + suffix + std::string(kTemporarySuffix);
}

bool is_temporary_file_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporaryDigits + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const auto digits = name.substr(kTemporaryPrefix.size(), kTemporaryDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The file the body streams into. Removed when it goes away, unless it was moved into place.
class PartialFile {
 public:
  PartialFile() = default;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!path_.empty()) {
      std::error_code ignored;
      fs::remove(path_, ignored);
    }
  }

  // Created exclusively beside the target, so it can be renamed there without a copy.
  Status create_in(const fs::path& folder) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      const fs::path candidate = folder / temporary_file_name();
      std::error_code error;
      file_ = create_new_file(candidate, error);
      if (file_ != nullptr) {
        path_ = candidate;
        return success();
      }
      if (error != std::errc::file_exists) return fail(error.message());
    }
    return fail("no free temporary file name in " + utf8_of(folder));
  }

  bool write(std::string_view piece) {
    if (std::fwrite(piece.data(), 1, piece.size(), file_) == piece.size()) return true;
    write_error_ = std::strerror(errno);
    return false;
  }
  // Why the last write failed, when one did.
  const std::optional<std::string>& write_error() const { return write_error_; }

  // Everything written reaches the file (a full disk often shows only here).
  Status close() {
    const int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0) return fail(std::strerror(errno));
    return success();
  }

  // Takes the free name: an empty file is created there exclusively (so nothing that appeared
  // meanwhile is replaced), and the whole download is renamed over that file of our own.
  PlaceOutcome move_to(const fs::path& candidate, std::string& error) {
    std::error_code claim_error;
    std::FILE* claim = create_new_file(candidate, claim_error);
    if (claim == nullptr) {
      if (claim_error == std::errc::file_exists) return PlaceOutcome::Exists;
      error = claim_error.message();
      return PlaceOutcome::Failed;
    }
    std::fclose(claim);
    std::error_code ec;
    fs::rename(path_, candidate, ec);
    if (ec) {
      error = ec.message();
      std::error_code ignored;
      fs::remove(candidate, ignored);
      return PlaceOutcome::Failed;
    }
    path_.clear();
    return PlaceOutcome::Placed;
  }

 private:
  std::FILE* file_ = nullptr;
  fs::path path_;
  std::optional<std::string> write_error_;
};

}  // namespace

void remove_left_partial_downloads(const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) continue;  // gone, or not readable: nothing of ours can be cleared there
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const auto& entry = *entries;
      std::error_code ignored;
      if (is_temporary_file_name(utf8_of(entry.path().filename())) &&
          entry.symlink_status(ignored).type() == fs::file_type::regular) {
        fs::remove(entry.path(), ignored);
      }
    }
  }
}

std::string download_status_failure(long status) {
  return "下载失败 (HTTP " + http_status_text(status) + ")";
}

Result<SavedFile> download_to_folder(HttpFacility& http, const FileDownload& download,
                                     const KnownFolders& folders, const DownloadFolders& chosen,
                                     HttpCancel& cancel) {
  // A refused address is answered before anything is created (its redirect targets are checked
  // as they come).
  if (auto allowed = http.scope().check(download.url); !allowed) return fail(allowed.error());
  auto folder = prepare_save_folder(download.file_name, download.download_dir, folders, chosen);
  if (!folder) return fail(folder.error());

  PartialFile partial;
  if (auto created = partial.create_in(folder.value()); !created) return fail(created.error());

  HttpRequest request;
  request.url = download.url;
  auto answer = http.perform_streamed(
      request, [&partial](std::string_view piece) { return partial.write(piece); }, cancel);
  if (partial.write_error()) return fail(*partial.write_error());
  if (!answer) return fail(answer.error());
  const long status = answer.value().status;
  if (status < 200 || status > 299) return fail(download_status_failure(status));
  if (auto closed = partial.close(); !closed) return fail(closed.error());

  return place_under_free_name(folder.value(), download.file_name,
                               [&partial](const fs::path& candidate, std::string& error) {
                                 return partial.move_to(candidate, error);
                               });
}

}  // namespace quorv
