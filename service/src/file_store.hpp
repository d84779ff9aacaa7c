#pragma once
// Files served by the file host: produced documents and avatars. Each has a random token; its
// address is <origin>/f/<token>/<download name>, and only that exact pair is served. Produced
// documents expire after a set time (their records stay and say so); a replaced avatar is
// deleted; files left without a record by a crash are removed at start.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "database.hpp"

namespace quorv::service {

struct StoredFile {
  std::string token;
  std::string name;  // the download name
  std::filesystem::path path;
  std::string mime;
};

// A file being written: write to `path`, then commit.
struct FileSlot {
  std::string token;
  std::string name;
  std::filesystem::path path;
};

class FileStore {
 public:
  // `document_lifetime`: seconds a produced document stays downloadable; 0 keeps it for ever.
  FileStore(Database& db, const Clock& clock, std::filesystem::path root, std::string origin,
            std::int64_t document_lifetime = 0);

  FileSlot reserve(std::string_view download_name);
  void commit(const FileSlot& slot, std::string_view mime, std::optional<std::int64_t> owner);
  void discard(const FileSlot& slot);

  std::string url(std::string_view token, std::string_view name) const;
  std::optional<StoredFile> find(std::string_view token, std::string_view name);
  // Deletes a file and its record (a replaced avatar).
  void remove(std::string_view token);
  // Whether a document made at `created_at` has expired by now.
  bool expired(std::int64_t created_at) const;
  // Deletes the expired documents' files; their records are kept, marked as removed. Returns
  // how many went.
  int remove_expired();
  // Deletes files on disk that no record knows (left by a crash between writing a file and
  // recording it). Run before the service takes requests. Returns how many went.
  int remove_orphans();
  // The address of a stored file by its token alone.
  std::optional<std::string> url_of(std::string_view token);
  const std::string& origin() const { return origin_; }

 private:
  Database& db_;
  const Clock& clock_;
  std::filesystem::path root_;
  std::string origin_;
  std::int64_t document_lifetime_;
  static constexpr std::int64_t kExpirySweepInterval = 600;
  std::atomic<std::int64_t> last_expiry_sweep_{0};
};

// Percent-encodes every byte outside the URI unreserved set.
std::string percent_encode(std::string_view text);

// A download name from a document's text: its first heading or line, cleaned of Markdown marks
// and of characters that file systems refuse, at most 40 characters; a fallback when empty.
std::string title_from_markdown(std::string_view markdown, std::string_view fallback);

// Cleans a name for use as a file name (no path separators, no control characters).
std::string safe_file_name(std::string_view name, std::string_view fallback);

}  // namespace quorv::service
