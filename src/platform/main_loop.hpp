#pragma once
// The event loop of the main thread, the way other threads get work onto it, and its timers.
#include <chrono>
#include <cstdint>
#include <functional>

namespace quorv {

using TimerId = std::uint64_t;

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Queues a task for the main thread; safe from any thread. The task runs later, never inside this
  // call. Returns false once the loop has ended: the task is dropped without running. Tasks still
  // queued when the loop ends are dropped too (destroyed, not run).
  virtual bool post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
  // Runs until quit(); returns the exit code given to quit().
  virtual int run() = 0;
  // Asks the loop to end with the code; returns false if the request could not be delivered.
  virtual bool quit(int exit_code) = 0;

  // Main thread. Runs `task` on the main thread once `delay` has passed, and then every `delay`
  // when `repeat` is set, until the timer is cancelled or the loop ends. Work that waits hours
  // waits here, not on a sleeping thread of its own.
  virtual TimerId add_timer(std::chrono::milliseconds delay, bool repeat,
                            std::function<void()> task) = 0;
  // Main thread. An unknown or finished timer is ignored.
  virtual void cancel_timer(TimerId id) = 0;

  // Main thread. Called on the main thread when the system asks the process to end (SIGTERM,
  // SIGINT and SIGHUP on POSIX systems), so that it ends the same orderly way as a quit from the
  // tray.
  virtual void set_termination_handler(std::function<void()> handler) = 0;
};

}  // namespace quorv
