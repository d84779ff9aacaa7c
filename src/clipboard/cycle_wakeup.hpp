#pragma once
// The clipboard watcher's wait between cycles, which a change notice cuts short: a copy is looked
// at when it happens instead of at the next half-second poll.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace quorv {

class CycleWakeup {
 public:
  // Any thread. The waiting watcher (or the next one to wait) goes on at once. Wake-ups that come
  // while the watcher is busy fold into one: a cycle reads the clipboard as it is by then.
  void wake();

  // Waits `duration`, or less when wake() came meanwhile or since the last wait, or when `stop`
  // fires. False when `stop` fired.
  bool wait(const std::stop_token& stop, std::chrono::milliseconds duration);

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool pending_ = false;
};

}  // namespace quorv
