#include "rate_limiter.hpp"

namespace quorv::service {

void RateLimiter::expire(std::deque<std::int64_t>& failures, std::int64_t now) const {
  while (!failures.empty() && now - failures.front() >= window_) failures.pop_front();
}

std::int64_t RateLimiter::blocked_for(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  const auto now = clock_.now();
  expire(it->second, now);
  if (static_cast<int>(it->second.size()) < max_failures_) return 0;
  return window_ - (now - it->second.front());
}

void RateLimiter::record_failure(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto& failures = failures_[key];
  expire(failures, clock_.now());
  failures.push_back(clock_.now());
}

void RateLimiter::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  failures_.erase(key);
}

}  // namespace quorv::service
