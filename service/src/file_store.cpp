/*
 * Keeps files on disk under root_, each under a random token, with a row in the files table
 * mapping the token to its download name, MIME type and owner. Writing goes reserve, then the
 * caller writes to slot.path, then commit records it, or discard deletes it. find serves a file
 * only when token and name both match, the row is not marked removed and, for a document (a token
 * some conversion refers to), its lifetime has not passed. Expired documents lose their bytes in
 * remove_expired, which commit runs at most once per sweep interval; their rows stay with
 * removed_at set.
 */
#include "file_store.hpp"

#include "document_title.hpp"
#include "utf8_text.hpp"

#include <cctype>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crypto.hpp"

namespace quorv::service {

FileStore::FileStore(Database& db, const Clock& clock, std::filesystem::path root,
                     std::string origin, std::int64_t document_lifetime)
    : db_(db),
      clock_(clock),
      root_(std::move(root)),
      origin_(std::move(origin)),
      document_lifetime_(document_lifetime) {
  // The root exists before any slot is handed out, so callers can write to slot.path straight
  // away.
  std::filesystem::create_directories(root_);
}

FileSlot FileStore::reserve(std::string_view download_name) {
  FileSlot slot;
  slot.token = random_hex(16);
  slot.name = std::string(download_name);
  // The file on disk is named by its token alone, never by the download name, so that name may
  // hold any character.
  slot.path = root_ / slot.token;
  return slot;
}

void FileStore::commit(const FileSlot& slot, std::string_view mime,
                       std::optional<std::int64_t> owner) {
  // Expired documents are already refused; their bytes leave the disk now and then.
  const std::int64_t now = clock_.now();
  // Only the thread that wins the compare-exchange runs the sweep; others that see the interval
  // passed but lose the race skip it, so at most one sweep starts per 600 seconds.
  std::int64_t last = last_expiry_sweep_.load();
  if (now - last >= kExpirySweepInterval && last_expiry_sweep_.compare_exchange_strong(last, now)) {
    remove_expired();
  }
  // disk_name is stored equal to the token; a missing owner is stored as NULL.
  db_.run(
      "INSERT INTO files(token, name, disk_name, mime, owner_id, created_at) "
      "VALUES(?,?,?,?,?,?)",
      {slot.token, slot.name, slot.token, std::string(mime),
       owner ? SqlValue(*owner) : SqlValue(nullptr), clock_.now()});
}

void FileStore::discard(const FileSlot& slot) {
  std::error_code ec;
  // Errors go to ec and are ignored, so discarding a slot that was never written does not throw.
  std::filesystem::remove(slot.path, ec);
}

std::string FileStore::url(std::string_view token, std::string_view name) const {
  return origin_ + "/f/" + std::string(token) + "/" + percent_encode(name);
}

std::optional<StoredFile> FileStore::find(std::string_view token, std::string_view name) {
  // Tokens are 32 hex digits; anything else never reaches the database or the disk.
  if (token.size() != 32 || token.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<StoredFile> file;
  db_.run(
      "SELECT f.name, f.disk_name, f.mime, f.created_at, f.removed_at IS NOT NULL, "
      "EXISTS(SELECT 1 FROM conversions c WHERE c.file_token = f.token) "
      "FROM files f WHERE f.token = ?",
      {std::string(token)}, [&](const Row& row) {
        // A wrong name or a removed record leaves file empty and the result nullopt, exactly as
        // for an unknown token.
        if (row.text(0) != name || row.integer(4) != 0) return;
        // Column 5 says whether any conversion refers to the token: only such documents expire,
        // other files never do.
        const bool document = row.integer(5) != 0;
        if (document && expired(row.integer(3))) return;
        file = StoredFile{std::string(token), row.text(0), root_ / row.text(1), row.text(2)};
      });
  return file;
}

void FileStore::remove(std::string_view token) {
  std::string disk_name;
  db_.run("SELECT disk_name FROM files WHERE token = ?", {std::string(token)},
          [&](const Row& row) { disk_name = row.text(0); });
  // An unknown token reads no row and leaves disk_name empty, so nothing is deleted.
  if (disk_name.empty()) return;
  db_.run("DELETE FROM files WHERE token = ?", {std::string(token)});
  std::error_code ec;
  std::filesystem::remove(root_ / disk_name, ec);
}

bool FileStore::expired(std::int64_t created_at) const {
  // With a lifetime of 600, a document made at 1000 is expired from 1600 on; a lifetime of 0 or
  // less never expires anything.
  return document_lifetime_ > 0 && clock_.now() - created_at >= document_lifetime_;
}

int FileStore::remove_expired() {
  if (document_lifetime_ <= 0) return 0;
  std::vector<std::pair<std::string, std::string>> gone;  // token, disk name
  // created_at <= now - lifetime is the same boundary as expired(): an age of at least the
  // lifetime.
  db_.run(
      "SELECT f.token, f.disk_name FROM files f WHERE f.removed_at IS NULL AND f.created_at <= ? "
      "AND EXISTS(SELECT 1 FROM conversions c WHERE c.file_token = f.token)",
      {clock_.now() - document_lifetime_},
      [&](const Row& row) { gone.emplace_back(row.text(0), row.text(1)); });
  for (const auto& [token, disk_name] : gone) {
    std::error_code ec;
    std::filesystem::remove(root_ / disk_name, ec);
    // Each row is marked after its file is removed, whether the removal succeeded or not.
    db_.run("UPDATE files SET removed_at = ? WHERE token = ?", {clock_.now(), token});
  }
  return static_cast<int>(gone.size());
}

int FileStore::remove_orphans() {
  std::unordered_set<std::string> known;
  // Rows marked removed do not count as known, so any leftover file of an expired document is
  // deleted too.
  db_.run("SELECT disk_name FROM files WHERE removed_at IS NULL", {},
          [&](const Row& row) { known.insert(row.text(0)); });
  int removed = 0;
  std::error_code ec;
  // A missing or unreadable root sets ec and the loop runs zero times.
  for (const auto& entry : std::filesystem::directory_iterator(root_, ec)) {
    if (known.contains(entry.path().filename().string())) continue;
    std::error_code remove_error;
    // remove_all also deletes directories with their contents; only entries that actually went are
    // counted.
    if (std::filesystem::remove_all(entry.path(), remove_error) > 0) ++removed;
  }
  return removed;
}

std::optional<std::string> FileStore::url_of(std::string_view token) {
  std::optional<std::string> address;
  // The name comes from the record, so the address is the exact pair find accepts.
  db_.run("SELECT name FROM files WHERE token = ?", {std::string(token)},
          [&](const Row& row) { address = url(token, row.text(0)); });
  return address;
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // In the C locale only ASCII letters and digits pass; each byte of a UTF-8 character is
    // encoded, so "é" (C3 A9) becomes %C3%A9.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string safe_file_name(std::string_view name, std::string_view fallback) {
  std::string out;
  bool blank = false;
  for (unsigned char c : name) {
    const bool forbidden = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                           c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
    // A run of spaces and tabs becomes one space, emitted only before the next kept character: " a
    // b " becomes "a b".
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(forbidden ? '-' : static_cast<char>(c));
  }
  while (!out.empty() && (out.front() == '.' || out.front() == '-')) out.erase(out.begin());
  // Leading dots and dashes go before the cut, trailing spaces and dots after it, since cutting
  // can leave one at the end.
  out = cut_code_points(out, 40);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  return out.empty() ? std::string(fallback) : out;
}

std::string title_from_markdown(std::string_view markdown, std::string_view fallback) {
  return safe_file_name(document_title(markdown), fallback);
}

}  // namespace quorv::service
