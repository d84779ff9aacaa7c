#include "database.hpp"

namespace quorv::service {
namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

// A locked database file is retried for up to 5 seconds before a statement fails as busy.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

std::int64_t Row::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Row::text(int column) const {
  const auto* p = sqlite3_column_text(stmt_, column);
  // SQL NULL reads as an empty string, and is_null tells the two apart; the byte count, taken
  // after column_text, keeps any embedded NUL bytes.
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Row::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Database::Database(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can return a handle even when it fails, so its message is read before it is
    // closed.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError("cannot open database " + path + ": " + message);
  }
  if (sqlite3_busy_timeout(db_, kBusyTimeoutMs) != SQLITE_OK) fail(db_, "busy timeout");
  exec_plain("PRAGMA journal_mode=WAL");
  exec_plain("PRAGMA synchronous=NORMAL");
  exec_plain("PRAGMA foreign_keys=ON");
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec_plain(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw DatabaseError(std::string(sql) + ": " + message);
  }
}

RunResult Database::run(std::string_view sql, const std::vector<SqlValue>& params,
                        const std::function<void(const Row&)>& on_row) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    fail(db_, "prepare");
  }
  // Finalizes the statement on every exit, including the throws from fail.
  struct Finalizer {
    sqlite3_stmt* s;
    ~Finalizer() { sqlite3_finalize(s); }
  } finalizer{stmt};

  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(params[i])) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
      rc = sqlite3_bind_int64(stmt, index, *n);
    } else {
      const auto& s = std::get<std::string>(params[i]);
      // SQLITE_TRANSIENT makes SQLite copy the text, so s need not outlive the bind.
      rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(db_, "bind");
  }

  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      // The Row is only usable during the callback, because the statement is finalized before run
      // returns.
      if (on_row) on_row(Row(stmt));
      continue;
    }
    if (rc == SQLITE_DONE) break;
    fail(db_, "step");
  }
  return RunResult{sqlite3_changes(db_), sqlite3_last_insert_rowid(db_)};
}

void Database::transaction(const std::function<void()>& fn) {
  std::lock_guard lock(mutex_);
  // IMMEDIATE takes the write lock at once, so a competing writer is met here under the busy
  // timeout rather than partway through fn.
  exec_plain("BEGIN IMMEDIATE");
  try {
    fn();
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  exec_plain("COMMIT");
}

}  // namespace quorv::service
