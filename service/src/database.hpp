#pragma once
// A thin, thread-safe SQLite connection. Every result code is checked; a failing statement throws
// DatabaseError, which the HTTP layer turns into a 500 envelope: the store failing is the one truly
// exceptional case here, every expected refusal is a value.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorv::service {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

struct RunResult {
  int changes = 0;
  std::int64_t last_insert_id = 0;
};

class Database {
 public:
  // Opens (creating if needed) the database file with WAL journaling and a busy timeout.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one statement; on_row is called for every result row.
  RunResult run(std::string_view sql, const std::vector<SqlValue>& params = {},
                const std::function<void(const Row&)>& on_row = {});

  // Runs fn between BEGIN IMMEDIATE and COMMIT with the connection held by this thread; rolls back
  // when fn throws.
  void transaction(const std::function<void()>& fn);

 private:
  void exec_plain(const char* sql);
  sqlite3* db_ = nullptr;
  std::recursive_mutex mutex_;
};

}  // namespace quorv::service
