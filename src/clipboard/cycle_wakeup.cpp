#include "clipboard/cycle_wakeup.hpp"

namespace quorv {

void CycleWakeup::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  woken_.notify_all();
}

bool CycleWakeup::wait(const std::stop_token& stop, std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, stop, duration, [this] { return pending_; });
  pending_ = false;
  return !stop.stop_requested();
}

}  // namespace quorv
