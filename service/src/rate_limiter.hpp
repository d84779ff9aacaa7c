#pragma once
// Failed sign-ins slow down further tries instead of locking an account: after a few free
// failures, each new one doubles the wait before the next try, per client and user name (a
// client guessing one account's password slows down, while the account's owner signing in from
// elsewhere is not held, and waits at most a minute from the same place) and per client (so one
// client guessing many accounts slows down far more). A key's failures are forgotten once it has
// had none for the window. Sign-ups are counted per client too: each costs a password hash and
// an account.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "clock.hpp"

namespace quorv::service {

struct BackoffPolicy {
  int free_failures = 5;
  std::int64_t max_delay = 60;  // seconds
  std::int64_t window = 15 * 60;
};

// One dimension of the throttle: the wait after each key's failures.
class Backoff {
 public:
  Backoff(const Clock& clock, BackoffPolicy policy) : clock_(clock), policy_(policy) {}

  // Seconds until the key may try again; 0 when it may try now.
  std::int64_t wait_for(const std::string& key);
  void record_failure(const std::string& key);
  void clear(const std::string& key);
  // The wait that follows the n-th failure.
  std::int64_t delay_after(int failures) const;

 private:
  struct Entry {
    int failures = 0;
    std::int64_t last_failure = 0;
  };
  // Drops entries whose failures are forgotten; called now and then so the map stays small.
  void forget_old(std::int64_t now);

  const Clock& clock_;
  BackoffPolicy policy_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::int64_t last_cleanup_ = 0;
};

// Counts events per key in fixed windows.
class WindowCounter {
 public:
  WindowCounter(const Clock& clock, int per_window, std::int64_t window)
      : clock_(clock), per_window_(per_window), window_(window) {}
  // Counts one more for `key`; false (and not counted) when its window's count is used up.
  bool take(const std::string& key);

 private:
  struct Entry {
    int count = 0;
    std::int64_t since = 0;
  };
  const Clock& clock_;
  int per_window_;
  std::int64_t window_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::int64_t last_cleanup_ = 0;
};

class RateLimiter {
 public:
  // `free_failures` wrong passwords per client and user name before the waits begin; a client
  // gets four times as many (over all names) and waits up to the whole window. A client may sign
  // up `sign_ups_per_hour` accounts an hour.
  RateLimiter(const Clock& clock, int free_failures, std::int64_t window_seconds,
              int sign_ups_per_hour = 20);

  // Seconds until this name may be tried from this client; 0 when it may be tried now.
  std::int64_t blocked_for(const std::string& name, const std::string& client);
  void record_failure(const std::string& name, const std::string& client);
  // A successful sign-in clears the name for that client (not the client, whose other guesses
  // still count).
  void clear(const std::string& name, const std::string& client);
  // Counts a sign-up of `client`; false when it has signed up its share for the hour.
  bool allow_sign_up(const std::string& client) { return sign_ups_.take(client); }

 private:
  Backoff by_name_;
  Backoff by_client_;
  WindowCounter sign_ups_;
};

}  // namespace quorv::service
