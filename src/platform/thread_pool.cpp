/*
 * Worker pool. submit() queues a named task and starts a thread only when the queue outgrows the
 * idle workers and the cap allows. Workers share one condition variable and take tasks in order.
 * stop() refuses new work, fires the shared token, then wakes and joins every worker.
 */
#include "platform/thread_pool.hpp"

#include <algorithm>

namespace quorv {

ThreadPool::ThreadPool(std::size_t max_workers)
    : max_workers_(std::max<std::size_t>(1, max_workers)) {}

ThreadPool::~ThreadPool() { stop(); }

bool ThreadPool::submit(std::string name, BackgroundTask task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.emplace_back(std::move(name), std::move(task));
    // With two idle workers and three queued tasks, 2 < 3, so one more worker starts, up to
    // max_workers_.
    if (idle_ < queue_.size() && workers_.size() < max_workers_) {
      workers_.emplace_back([this] { work(); });
    }
  }
  wake_.notify_one();
  return true;
}

void ThreadPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // Stopping wins over queued work: a woken worker leaves without taking another task.
    if (stopping_) return;
    auto task = std::move(queue_.front().second);
    queue_.pop_front();
    lock.unlock();
    task(stop_source_.get_token());
    task = nullptr;  // what the task holds goes before the next one starts
    lock.lock();
  }
}

void ThreadPool::stop() {
  std::vector<std::thread> workers;
  std::deque<std::pair<std::string, BackgroundTask>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers = std::move(workers_);
    dropped = std::move(queue_);
  }
  stop_source_.request_stop();
  wake_.notify_all();
  for (auto& worker : workers) worker.join();
  // Tasks that never started are destroyed here, after the workers, outside the lock.
}

}  // namespace quorv
