/*
 * Issues and checks tokens of four kinds in one tokens table. Each row stores the SHA-256 hex
 * digest of a random token with its kind, user and expiry. Access and refresh rows also store a
 * device id and a family shared by every pair descended from one issue_pair call. Lookups hash the
 * presented token and match the digest, kind and an expiry still in the future. rotate puts new
 * pairs in the same family, so deleting by family revokes the whole chain at once.
 */
#include "tokens.hpp"

#include "crypto.hpp"

namespace quorv::service {

std::string Tokens::insert(std::string_view kind, std::int64_t user_id, std::int64_t life,
                           const std::string& family, const std::string& device_id) {
  const std::string token = random_token();
  db_.run(
      "INSERT INTO tokens(hash, kind, user_id, family, device_id, expires_at) "
      "VALUES(?,?,?,?,?,?)",
      {sha256_hex(token), std::string(kind), user_id, family, device_id, clock_.now() + life});
  return token;
}

TokenPair Tokens::issue_pair(std::int64_t user_id, const std::string& device_id) {
  // Expired rows are swept here, which keeps the table small without a timer thread.
  db_.run("DELETE FROM tokens WHERE expires_at < ?", {clock_.now() - 86400});
  const std::string family = random_hex(16);
  TokenPair pair;
  pair.access_token = insert("access", user_id, lifetimes_.access, family, device_id);
  pair.refresh_token = insert("refresh", user_id, lifetimes_.refresh, family, device_id);
  pair.expires_in = lifetimes_.access;
  return pair;
}

std::optional<std::int64_t> Tokens::user_of(std::string_view kind, std::string_view token) {
  // Empty tokens and tokens longer than 256 bytes are refused before any hashing or query.
  if (token.empty() || token.size() > 256) return std::nullopt;
  std::optional<std::int64_t> user;
  db_.run("SELECT user_id FROM tokens WHERE hash = ? AND kind = ? AND expires_at > ?",
          {sha256_hex(token), std::string(kind), clock_.now()},
          [&](const Row& row) { user = row.integer(0); });
  return user;
}

std::optional<std::int64_t> Tokens::user_of_access(std::string_view access_token) {
  return user_of("access", access_token);
}

std::optional<TokenPair> Tokens::rotate(std::string_view refresh_token) {
  if (refresh_token.empty() || refresh_token.size() > 256) return std::nullopt;
  const std::string hash = sha256_hex(refresh_token);
  const auto now = clock_.now();
  std::optional<TokenPair> result;
  db_.transaction([&] {
    std::optional<std::int64_t> user;
    std::optional<std::int64_t> rotated_at;
    std::string family;
    std::string device;
    db_.run(
        "SELECT user_id, rotated_at, family, device_id FROM tokens "
        "WHERE hash = ? AND kind = 'refresh' AND expires_at > ?",
        {hash, now}, [&](const Row& row) {
          user = row.integer(0);
          if (!row.is_null(1)) rotated_at = row.integer(1);
          family = row.text(2);
          device = row.text(3);
        });
    if (!user) return;
    // A refresh token that was already rotated still gives a new pair within refresh_grace of its
    // first rotation, and rotated_at stays put. After that, its whole family is deleted. With the
    // default of 20, a retry 15 s later gets a pair, while one 25 s later revokes the chain.
    if (rotated_at && now - *rotated_at > lifetimes_.refresh_grace) {
      db_.run("DELETE FROM tokens WHERE family = ?", {family});
      return;
    }
    if (!rotated_at) db_.run("UPDATE tokens SET rotated_at = ? WHERE hash = ?", {now, hash});
    TokenPair pair;
    pair.access_token = insert("access", *user, lifetimes_.access, family, device);
    pair.refresh_token = insert("refresh", *user, lifetimes_.refresh, family, device);
    pair.expires_in = lifetimes_.access;
    result = std::move(pair);
  });
  return result;
}

std::string Tokens::issue_login_token(std::int64_t user_id) {
  return insert("login", user_id, lifetimes_.login, {}, {});
}

std::optional<std::int64_t> Tokens::consume_login_token(std::string_view login_token) {
  if (login_token.empty() || login_token.size() > 256) return std::nullopt;
  std::optional<std::int64_t> user;
  // The row is deleted by the same statement that reads it, so a token works at most once. An
  // expired token is deleted too but yields no user.
  db_.run("DELETE FROM tokens WHERE hash = ? AND kind = 'login' RETURNING user_id, expires_at",
          {sha256_hex(login_token)}, [&](const Row& row) {
            if (row.integer(1) > clock_.now()) user = row.integer(0);
          });
  return user;
}

std::string Tokens::issue_editor_session(std::int64_t user_id) {
  return insert("editor", user_id, lifetimes_.editor, {}, {});
}

std::optional<std::int64_t> Tokens::user_of_editor_session(std::string_view token) {
  return user_of("editor", token);
}

}  // namespace quorv::service
