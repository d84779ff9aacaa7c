#pragma once
#include <chrono>
#include <cstdint>

namespace quorv::service {

// Seconds since the Unix epoch; tests substitute a clock they move by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace quorv::service
