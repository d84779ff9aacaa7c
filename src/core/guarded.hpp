#pragma once
// A value behind its own lock, held only to copy the value in or out. A holder that fails while
// holding the lock (an exception from an update) marks the value poisoned: later readers get
// nothing and handle that with their own fallback, as each caller documents.
#include <mutex>
#include <optional>
#include <utility>

namespace quorv {

template <class T>
class Guarded {
 public:
  explicit Guarded(T initial) : value_(std::move(initial)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // A copy of the value, or nothing when poisoned.
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    return value_;
  }

  // Replaces the value; false when poisoned (the value is left as it was).
  bool set(T value) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    value_ = std::move(value);
    return true;
  }

  // Runs f on the value under the lock. An exception from f poisons the value and propagates.
  template <class F>
  bool update(F&& f) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<F>(f)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

  // Tests use this to reach the fallbacks of a failed holder.
  void poison() {
    std::lock_guard lock(mutex_);
    poisoned_ = true;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
  bool poisoned_ = false;
};

}  // namespace quorv
