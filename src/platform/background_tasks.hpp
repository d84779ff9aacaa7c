#pragma once
// Work that runs beside the main thread (the clipboard watcher, update checks and installs, command
// answers that wait for the clipboard or the network) has one owner: a task runner that asks every
// task to stop and waits for all of them before the host they use goes away.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>

#include "platform/stop_notice.hpp"

namespace quorv {

// A task watches the token: long waits end early when it fires, and work gives up between steps.
using BackgroundTask = std::function<void(std::stop_token)>;

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  // Any thread. Runs the task on a worker thread. Returns false once the runner is stopping: the
  // task is dropped without running. `name` says what the task is (diagnostics and tests).
  virtual bool submit(std::string name, BackgroundTask task) = 0;
  // Fires the stop token of every task, waits until all of them have returned and refuses new ones.
  // Never from a task of this runner (it would wait for itself).
  virtual void stop() = 0;
  // The token every task of this runner gets; it fires when stop() begins.
  virtual std::stop_token stop_token() const = 0;
};

// Waits `duration`, or less when `stop` fires first. True when the whole time passed.
inline bool wait_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable woken;
  // The wake-up takes the waiter's mutex, so a stop that fires between the check and the wait
  // cannot be missed.
  const StopNotice wake(stop, [&] {
    std::lock_guard guard(mutex);
    woken.notify_all();
  });
  std::unique_lock lock(mutex);
  woken.wait_for(lock, duration, [&] { return stop.stop_requested(); });
  return !stop.stop_requested();
}

}  // namespace quorv
