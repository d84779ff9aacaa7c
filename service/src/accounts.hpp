#pragma once
// User accounts: sign-up, sign-in (Argon2id, with growing waits after failures), profile changes.
#include <cstdint>
#include <optional>
#include <semaphore>
#include <string>

#include "clock.hpp"
#include "database.hpp"
#include "rate_limiter.hpp"

namespace quorv::service {

struct User {
  std::int64_t id = 0;
  std::string username;
  std::string phone;
  std::string avatar_token;  // file-host token of the picture; empty without one
  std::int64_t created_at = 0;
};

// A user id, or the refusal to show.
struct AccountResult {
  std::optional<std::int64_t> user_id;
  std::string message;
  bool rate_limited = false;
};

class Accounts {
 public:
  // Password hashes computed at once; each takes 64 MiB for a moment.
  static constexpr int kConcurrentHashes = 2;

  Accounts(Database& db, const Clock& clock, RateLimiter& limiter);

  // `client`: the address the sign-up comes from (sign-ups are counted per client).
  AccountResult sign_up(const std::string& username, const std::string& password,
                        const std::string& client);
  // `client`: the address the request came from.
  AccountResult sign_in(const std::string& username, const std::string& password,
                        const std::string& client);

  std::optional<User> find(std::int64_t user_id);
  // Empty on success, else the refusal message.
  std::string rename(std::int64_t user_id, const std::string& trimmed_name);
  // The picture's file token it replaces, if there was one.
  std::optional<std::string> set_avatar(std::int64_t user_id, const std::string& file_token);

 private:
  Database& db_;
  const Clock& clock_;
  RateLimiter& limiter_;
  std::counting_semaphore<64> hashing_{kConcurrentHashes};
  std::string dummy_hash_;  // verified against for unknown names, so timing tells nothing
};

}  // namespace quorv::service
