#include "accounts.hpp"

#include <algorithm>

#include "crypto.hpp"
#include "username_rules.hpp"

namespace quorv::service {
namespace {

std::string limiter_key(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

}  // namespace

Accounts::Accounts(Database& db, const Clock& clock, RateLimiter& limiter)
    : db_(db), clock_(clock), limiter_(limiter), dummy_hash_(hash_password(random_token())) {}

AccountResult Accounts::sign_up(const std::string& raw_username, const std::string& password) {
  const std::string username = trim_blanks(raw_username);
  if (auto problem = username_problem(username)) return {std::nullopt, *problem};
  if (auto problem = password_problem(password)) return {std::nullopt, *problem};
  const std::string hash = hash_password(password);
  if (hash.empty()) return {std::nullopt, "服务器繁忙，请稍后再试"};
  std::optional<std::int64_t> id;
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

AccountResult Accounts::sign_in(const std::string& raw_username, const std::string& password) {
  const std::string username = trim_blanks(raw_username);
  if (username.empty() || password.empty()) return {std::nullopt, "请输入用户名和密码"};
  if (username.size() > 256 || password.size() > 1024) return {std::nullopt, "用户名或密码错误"};
  const std::string key = limiter_key(username);
  if (const auto wait = limiter_.blocked_for(key); wait > 0) {
    return {std::nullopt, "登录失败次数过多，请" + std::to_string((wait + 59) / 60) + "分钟后再试",
            true};
  }
  std::optional<std::int64_t> id;
  std::string hash = dummy_hash_;
  db_.run("SELECT id, password_hash FROM users WHERE username = ?", {username},
          [&](const Row& row) {
            id = row.integer(0);
            hash = row.text(1);
          });
  const bool ok = verify_password(hash, password) && id.has_value();
  if (!ok) {
    limiter_.record_failure(key);
    return {std::nullopt, "用户名或密码错误"};
  }
  limiter_.clear(key);
  return {id, {}};
}

std::optional<User> Accounts::find(std::int64_t user_id) {
  std::optional<User> user;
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

void Accounts::set_avatar(std::int64_t user_id, const std::string& file_token) {
  db_.run("UPDATE users SET avatar_token = ? WHERE id = ?", {file_token, user_id});
}

}  // namespace quorv::service
