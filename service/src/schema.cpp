/*
 * Creates the service's SQLite tables and indexes, and brings a database made by earlier code up
 * to date. Every statement uses IF NOT EXISTS, so running create_schema against an existing
 * database keeps its rows and changes nothing already there. Users own tokens, templates,
 * conversions and failed conversions, each declared to cascade on the user's deletion. Files and
 * events carry owner or user ids without such a reference.
 */
#include "schema.hpp"

namespace quorv::service {

void create_schema(Database& db) {
  // Each index follows the table it covers, since CREATE INDEX needs that table to exist.
  static constexpr const char* kStatements[] = {
      R"(CREATE TABLE IF NOT EXISTS users (
           id INTEGER PRIMARY KEY,
           username TEXT NOT NULL UNIQUE COLLATE NOCASE,
           password_hash TEXT NOT NULL,
           phone TEXT NOT NULL DEFAULT '',
           avatar_token TEXT,
           created_at INTEGER NOT NULL))",
      // Tokens are kept only as SHA-256 digests. kind: access, refresh, login, editor.
      R"(CREATE TABLE IF NOT EXISTS tokens (
           hash TEXT PRIMARY KEY,
           kind TEXT NOT NULL,
           user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
           family TEXT NOT NULL DEFAULT '',
           device_id TEXT NOT NULL DEFAULT '',
           expires_at INTEGER NOT NULL,
           rotated_at INTEGER))",
      "CREATE INDEX IF NOT EXISTS tokens_expiry ON tokens(expires_at)",
      "CREATE INDEX IF NOT EXISTS tokens_family ON tokens(family)",
      R"(CREATE TABLE IF NOT EXISTS files (
           token TEXT PRIMARY KEY,
           name TEXT NOT NULL,
           disk_name TEXT NOT NULL,
           mime TEXT NOT NULL,
           owner_id INTEGER,
           created_at INTEGER NOT NULL,
           removed_at INTEGER))",
      R"(CREATE TABLE IF NOT EXISTS templates (
           id INTEGER PRIMARY KEY,
           user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
           title TEXT NOT NULL,
           style_json TEXT NOT NULL,
           has_upload INTEGER NOT NULL DEFAULT 0,
           created_at INTEGER NOT NULL,
           updated_at INTEGER NOT NULL))",
      "CREATE INDEX IF NOT EXISTS templates_user ON templates(user_id)",
      R"(CREATE TABLE IF NOT EXISTS conversions (
           id INTEGER PRIMARY KEY,
           user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
           display_name TEXT NOT NULL,
           channel TEXT NOT NULL,
           format TEXT NOT NULL,
           file_token TEXT NOT NULL,
           day TEXT NOT NULL,
           created_at INTEGER NOT NULL))",
      "CREATE INDEX IF NOT EXISTS conversions_user ON conversions(user_id, id)",
      "CREATE INDEX IF NOT EXISTS conversions_file ON conversions(file_token)",
      // Conversions that ran and failed (too complex, converter errors): they use the day's
      // allowance like the ones that succeed.
      R"(CREATE TABLE IF NOT EXISTS failed_conversions (
           id INTEGER PRIMARY KEY,
           user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
           format TEXT NOT NULL,
           reason TEXT NOT NULL,
           day TEXT NOT NULL,
           created_at INTEGER NOT NULL))",
      "CREATE INDEX IF NOT EXISTS failed_conversions_user ON failed_conversions(user_id, day)",
      R"(CREATE TABLE IF NOT EXISTS events (
           id INTEGER PRIMARY KEY,
           received_at INTEGER NOT NULL,
           event TEXT NOT NULL,
           platform INTEGER,
           user_id INTEGER,
           session_id TEXT,
           body TEXT NOT NULL))",
  };
  for (const char* sql : kStatements) db.run(sql);
  // Databases made before produced files expired lack the column that marks a removed file.
  bool has_removed_at = false;
  db.run("PRAGMA table_info(files)", {}, [&](const Row& row) {
    if (row.text(1) == "removed_at") has_removed_at = true;
  });
  // SQLite's ADD COLUMN has no IF NOT EXISTS form, hence the check; existing rows get NULL,
  // leaving those files unmarked as removed.
  if (!has_removed_at) db.run("ALTER TABLE files ADD COLUMN removed_at INTEGER");
}

}  // namespace quorv::service
