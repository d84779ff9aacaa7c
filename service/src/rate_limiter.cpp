/*
 * Keeps failure counts and sign-up counts in memory, each map behind its own mutex and timed by
 * the injected clock in seconds. RateLimiter keys one Backoff by client and user name and another
 * by client alone. blocked_for reports the longer of the two waits, record_failure feeds both, and
 * clear resets only the name key. Sign-ups go through a WindowCounter with a one-hour window.
 */
#include "rate_limiter.hpp"

#include <algorithm>

namespace quorv::service {

std::int64_t Backoff::delay_after(int failures) const {
  // With 5 free failures, the 6th waits 1 s, the 7th 2 s and the 8th 4 s, up to the cap; the cut
  // at 30 keeps the shift small.
  const int over = failures - policy_.free_failures;
  if (over <= 0) return 0;
  // 1, 2, 4, 8 ... seconds, up to the cap.
  if (over > 30) return policy_.max_delay;
  return std::min<std::int64_t>(policy_.max_delay, std::int64_t{1} << (over - 1));
}

void Backoff::forget_old(std::int64_t now) {
  if (now - last_cleanup_ < 60) return;
  last_cleanup_ = now;
  // At most once a minute, entries that have been quiet for a whole window are dropped.
  std::erase_if(entries_,
                [&](const auto& item) { return now - item.second.last_failure >= policy_.window; });
}

std::int64_t Backoff::wait_for(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return 0;
  const auto now = clock_.now();
  if (now - it->second.last_failure >= policy_.window) {
    entries_.erase(it);
    return 0;
  }
  // Measured from the last failure: a 7th failure at t=100 with 5 free means the key waits until
  // t=102; after that the result is 0.
  return std::max<std::int64_t>(0,
                                it->second.last_failure + delay_after(it->second.failures) - now);
}

void Backoff::record_failure(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  forget_old(now);
  Entry& entry = entries_[key];
  // A key that has been quiet for a whole window starts counting again from one.
  if (entry.failures > 0 && now - entry.last_failure >= policy_.window) entry.failures = 0;
  ++entry.failures;
  entry.last_failure = now;
}

void Backoff::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

bool WindowCounter::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto now = clock_.now();
  if (now - last_cleanup_ >= 60) {
    last_cleanup_ = now;
    std::erase_if(entries_, [&](const auto& item) { return now - item.second.since >= window_; });
  }
  Entry& entry = entries_[key];
  // Windows start at the key's first counted event, not on clock boundaries.
  if (entry.count == 0 || now - entry.since >= window_) entry = {0, now};
  if (entry.count >= per_window_) return false;
  ++entry.count;
  return true;
}

namespace {
// A user name as tried from one client.
std::string name_from(const std::string& name, const std::string& client) {
  // The newline separates client and name inside the single key.
  return client + '\n' + name;
}
}  // namespace

RateLimiter::RateLimiter(const Clock& clock, int free_failures, std::int64_t window_seconds,
                         int sign_ups_per_hour)
    : by_name_(clock, {free_failures, 60, window_seconds}),
      by_client_(clock, {4 * free_failures, window_seconds, window_seconds}),
      sign_ups_(clock, sign_ups_per_hour, 3600) {}

std::int64_t RateLimiter::blocked_for(const std::string& name, const std::string& client) {
  return std::max(by_name_.wait_for(name_from(name, client)), by_client_.wait_for(client));
}

void RateLimiter::record_failure(const std::string& name, const std::string& client) {
  by_name_.record_failure(name_from(name, client));
  by_client_.record_failure(client);
}

void RateLimiter::clear(const std::string& name, const std::string& client) {
  by_name_.clear(name_from(name, client));
}

}  // namespace quorv::service
