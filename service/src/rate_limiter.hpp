#pragma once
// Failed sign-ins slow down further tries instead of locking an account: after a few free
// failures, each new one doubles the wait before the next try, per user name (so guessing one
// account's password stays slow from anywhere, but its owner waits at most a minute, not a
// quarter of an hour) and per client (so one client guessing many accounts slows down far more).
// A key's failures are forgotten once it has had none for the window.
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

class RateLimiter {
 public:
  // `free_failures` wrong passwords per user name before the waits begin; a client gets four
  // times as many (over all names) and waits up to the whole window.
  RateLimiter(const Clock& clock, int free_failures, std::int64_t window_seconds);

  // Seconds until this name may be tried from this client; 0 when it may be tried now.
  std::int64_t blocked_for(const std::string& name, const std::string& client);
  void record_failure(const std::string& name, const std::string& client);
  // A successful sign-in clears the name (not the client, whose other guesses still count).
  void clear(const std::string& name);

 private:
  Backoff by_name_;
  Backoff by_client_;
};

}  // namespace quorv::service
