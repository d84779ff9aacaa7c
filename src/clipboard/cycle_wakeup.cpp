/*
 * The pending_ flag under the mutex lets wake() end the current wait or cut the next one short,
 * and the stop callback notifies under the same lock.
 */
#include "clipboard/cycle_wakeup.hpp"

#include "platform/stop_notice.hpp"

namespace quorv {

void CycleWakeup::wake() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  woken_.notify_all();
}

bool CycleWakeup::wait(const std::stop_token& stop, std::chrono::milliseconds duration) {
  const StopNotice on_stop(stop, [this] {
    std::lock_guard lock(mutex_);
    woken_.notify_all();
  });
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, duration, [&] { return pending_ || stop.stop_requested(); });
  // Clearing the flag after every return folds all earlier wakes into this one.
  pending_ = false;
  return !stop.stop_requested();
}

}  // namespace quorv
