#pragma once
// The queue of tasks posted to the main thread, the one every main loop runs. Backends differ only
// in how they wake the main thread: a backend queues through push(), wakes its loop when push()
// says so, and runs run_batch() when woken.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorv {

class TaskQueue {
 public:
  enum class Pushed {
    Refused,  // the queue is closed: the task was dropped without running
    Queued,   // a wake is already on its way
    Wake,     // the first task since the last batch began: the backend must wake its loop
  };

  // Any thread.
  Pushed push(std::function<void()> task);

  // Main thread, when woken. Runs the tasks queued when it starts, in order, and stops early once
  // `quit_asked` turns true (a task asked the loop to end): the rest stay queued and are dropped
  // when the loop closes the queue, instead of running after the quit. Tasks posted meanwhile wait
  // for the next wake, which push() asks for, so a nested loop (a dialog run by one of these tasks)
  // still runs them. Returns how many ran.
  std::size_t run_batch(const std::function<bool()>& quit_asked);

  // The loop has ended: later pushes are refused and the queued tasks are destroyed, outside the
  // lock (what a dropped task holds may post, and be refused, in turn).
  void close();
  bool closed() const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_pending_ = false;
  bool closed_ = false;
};

}  // namespace quorv
