/*
 * Keeps user accounts in the database: sign-up, sign-in, lookup, rename and avatar changes.
 * Password hashing and verification run through a semaphore-bounded pool of turns, so only a few
 * hashes run at once. A rate limiter counts sign-ups per client and failed sign-ins per lowercased
 * name and client. A dummy hash makes sign-in for an unknown name do the same hashing work as for
 * a known one. Name checks and writes go inside one database transaction, so a name cannot be
 * taken between the check and the insert or update.
 */
#include "accounts.hpp"

#include <algorithm>
#include <chrono>

#include "crypto.hpp"
#include "username_rules.hpp"

namespace quorv::service {
namespace {

// Lowercases byte by byte, so "Bob" and "bob" share one limiter counter.
std::string limiter_key(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Holds one of the hashing turns for a scope; the wait for one is bounded.
class HashingTurn {
 public:
  // `held_` is false when no turn frees up within 20 seconds; callers then answer "busy" instead
  // of hashing.
  explicit HashingTurn(std::counting_semaphore<64>& turns)
      : turns_(turns), held_(turns.try_acquire_for(std::chrono::seconds(20))) {}
  // Releases only a turn that was actually acquired, so a timed-out wait never adds a turn.
  ~HashingTurn() {
    if (held_) turns_.release();
  }
  HashingTurn(const HashingTurn&) = delete;
  HashingTurn& operator=(const HashingTurn&) = delete;
  bool held() const { return held_; }

 private:
  std::counting_semaphore<64>& turns_;
  bool held_;
};

constexpr const char* kBusy = "服务器繁忙，请稍后再试";

}  // namespace

// The dummy hash is made once, at construction, from a random token; no password can be known to
// match it.
Accounts::Accounts(Database& db, const Clock& clock, RateLimiter& limiter)
    : db_(db), clock_(clock), limiter_(limiter), dummy_hash_(hash_password(random_token())) {}

AccountResult Accounts::sign_up(const std::string& raw_username, const std::string& password,
                                const std::string& client) {
  const std::string username = trim_blanks(raw_username);
  // The name is checked before the password, and the rate limiter is consulted only after both
  // pass.
  if (auto problem = username_problem(username)) return {std::nullopt, *problem};
  if (auto problem = password_problem(password)) return {std::nullopt, *problem};
  if (!limiter_.allow_sign_up(client)) return {std::nullopt, "注册过于频繁，请稍后再试", true};
  std::string hash;
  {
    // The turn is held only around the hash, and released before the database work begins.
    HashingTurn turn(hashing_);
    if (!turn.held()) return {std::nullopt, kBusy};
    hash = hash_password(password);
  }
  // An empty hash is treated as busy, not as an error to show.
  if (hash.empty()) return {std::nullopt, kBusy};
  std::optional<std::int64_t> id;
  // If the name is already taken, the lambda returns early and `id` stays empty, which becomes
  // "name taken".
  db_.transaction([&] {
    bool taken = false;
    db_.run("SELECT 1 FROM users WHERE username = ?", {username},
            [&](const Row&) { taken = true; });
    if (taken) return;
    id = db_.run("INSERT INTO users(username, password_hash, created_at) VALUES(?,?,?)",
                 {username, hash, clock_.now()})
             .last_insert_id;
  });
  if (!id) return {std::nullopt, "用户名已被占用"};
  return {id, {}};
}

AccountResult Accounts::sign_in(const std::string& raw_username, const std::string& password,
                                const std::string& client) {
  const std::string username = trim_blanks(raw_username);
  if (username.empty() || password.empty()) return {std::nullopt, "请输入用户名和密码"};
  // Oversized input gets the wrong-password message without any hashing or limiter bookkeeping.
  if (username.size() > 256 || password.size() > 1024) return {std::nullopt, "用户名或密码错误"};
  const std::string key = limiter_key(username);
  // The wait is given in seconds and rounded up to whole minutes. For example, 61 s becomes
  // (61+59)/60 = 2 minutes, and 1 s becomes 1 minute.
  if (const auto wait = limiter_.blocked_for(key, client); wait > 0) {
    return {std::nullopt, "登录失败次数过多，请" + std::to_string((wait + 59) / 60) + "分钟后再试",
            true};
  }
  std::optional<std::int64_t> id;
  // An unknown name leaves the dummy hash in place, so a verification runs either way.
  std::string hash = dummy_hash_;
  db_.run("SELECT id, password_hash FROM users WHERE username = ?", {username},
          [&](const Row& row) {
            id = row.integer(0);
            hash = row.text(1);
          });
  bool verified = false;
  {
    HashingTurn turn(hashing_);
    if (!turn.held()) return {std::nullopt, kBusy};
    verified = verify_password(hash, password);
  }
  // Both an unknown name and a wrong password count as a failure for this name and client.
  if (!verified || !id) {
    limiter_.record_failure(key, client);
    return {std::nullopt, "用户名或密码错误"};
  }
  // A successful sign-in resets the failure count that drives the growing waits.
  limiter_.clear(key, client);
  return {id, {}};
}

std::optional<User> Accounts::find(std::int64_t user_id) {
  std::optional<User> user;
  // COALESCE turns a null avatar token into an empty string, matching User's "no picture"
  // convention.
  db_.run(
      "SELECT id, username, phone, COALESCE(avatar_token, ''), created_at FROM users "
      "WHERE id = ?",
      {user_id}, [&](const Row& row) {
        user = User{row.integer(0), row.text(1), row.text(2), row.text(3), row.integer(4)};
      });
  return user;
}

std::string Accounts::rename(std::int64_t user_id, const std::string& name) {
  if (auto problem = username_problem(name)) return *problem;
  std::string refusal;
  db_.transaction([&] {
    bool taken = false;
    // The user's own row is excluded, so renaming to one's current name succeeds.
    db_.run("SELECT 1 FROM users WHERE username = ? AND id <> ?", {name, user_id},
            [&](const Row&) { taken = true; });
    if (taken) {
      refusal = "用户名已被占用";
      return;
    }
    db_.run("UPDATE users SET username = ? WHERE id = ?", {name, user_id});
  });
  return refusal;
}

std::optional<std::string> Accounts::set_avatar(std::int64_t user_id,
                                                const std::string& file_token) {
  std::optional<std::string> previous;
  db_.transaction([&] {
    // `previous` is set only if the user had a picture; reading and replacing happen in the same
    // transaction.
    db_.run("SELECT avatar_token FROM users WHERE id = ? AND avatar_token IS NOT NULL", {user_id},
            [&](const Row& row) { previous = row.text(0); });
    db_.run("UPDATE users SET avatar_token = ? WHERE id = ?", {file_token, user_id});
  });
  return previous;
}

}  // namespace quorv::service
