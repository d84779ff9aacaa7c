#pragma once
// Access, refresh, one-time login and template-editor tokens. Only digests are stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock.hpp"
#include "database.hpp"

namespace quorv::service {

struct TokenLifetimes {
  std::int64_t access = 7200;
  std::int64_t refresh = 30 * 86400;
  std::int64_t login = 120;
  std::int64_t editor = 1800;
  std::int64_t refresh_grace = 20;
};

struct TokenPair {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_in = 0;
};

class Tokens {
 public:
  Tokens(Database& db, const Clock& clock, TokenLifetimes lifetimes)
      : db_(db), clock_(clock), lifetimes_(lifetimes) {}

  TokenPair issue_pair(std::int64_t user_id, const std::string& device_id);
  std::optional<std::int64_t> user_of_access(std::string_view access_token);

  // Exchanges a refresh token for a new pair. The old refresh token stops working (after a short
  // grace for overlapping requests); using it later revokes the whole chain, as that points at a
  // copied token.
  std::optional<TokenPair> rotate(std::string_view refresh_token);

  std::string issue_login_token(std::int64_t user_id);
  // Valid once: the token is deleted as it is read.
  std::optional<std::int64_t> consume_login_token(std::string_view login_token);

  std::string issue_editor_session(std::int64_t user_id);
  std::optional<std::int64_t> user_of_editor_session(std::string_view token);

 private:
  std::string insert(std::string_view kind, std::int64_t user_id, std::int64_t life,
                     const std::string& family, const std::string& device_id);
  std::optional<std::int64_t> user_of(std::string_view kind, std::string_view token);
  Database& db_;
  const Clock& clock_;
  TokenLifetimes lifetimes_;
};

}  // namespace quorv::service
