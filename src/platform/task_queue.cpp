/*
 * Main-thread task queue behind one mutex. push() appends a task and reports whether the backend
 * must wake its loop. run_batch() swaps out everything queued and runs it outside the lock.
 * close() refuses later pushes and drops what remains.
 */
#include "platform/task_queue.hpp"

#include <iterator>

namespace quorv {

TaskQueue::Pushed TaskQueue::push(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (closed_) return Pushed::Refused;
  tasks_.push_back(std::move(task));
  // Only the first push since the last batch began asks for a wake: three pushes in a row return
  // Wake, Queued, Queued.
  if (wake_pending_) return Pushed::Queued;
  wake_pending_ = true;
  return Pushed::Wake;
}

std::size_t TaskQueue::run_batch(const std::function<bool()>& quit_asked) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(tasks_);
    wake_pending_ = false;
  }
  std::size_t ran = 0;
  while (!batch.empty() && !quit_asked()) {
    auto task = std::move(batch.front());
    batch.pop_front();
    task();
    ++ran;
  }
  if (!batch.empty()) {
    // Put back ahead of what was posted meanwhile, so the order holds should the loop go on.
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      // After close(), leftover tasks are not requeued; they are destroyed outside the lock when
      // `dropped` goes out of scope.
      if (closed_) {
        dropped.swap(batch);
      } else {
        batch.insert(batch.end(), std::make_move_iterator(tasks_.begin()),
                     std::make_move_iterator(tasks_.end()));
        tasks_.swap(batch);
      }
    }
  }
  return ran;
}

void TaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
}

bool TaskQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool TaskQueue::empty() const {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

}  // namespace quorv
