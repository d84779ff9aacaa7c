#pragma once
// Counts failed sign-ins per user name; after too many within the window, sign-in is refused
// for that name until the oldest failure leaves the window.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "clock.hpp"

namespace quorv::service {

class RateLimiter {
 public:
  RateLimiter(const Clock& clock, int max_failures, std::int64_t window_seconds)
      : clock_(clock), max_failures_(max_failures), window_(window_seconds) {}

  // Seconds until the key may try again; 0 when it may try now.
  std::int64_t blocked_for(const std::string& key);
  void record_failure(const std::string& key);
  void clear(const std::string& key);

 private:
  void expire(std::deque<std::int64_t>& failures, std::int64_t now) const;
  const Clock& clock_;
  int max_failures_;
  std::int64_t window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
};

}  // namespace quorv::service
