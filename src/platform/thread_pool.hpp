#pragma once
// The task runner of the real program: a few worker threads, started as work arrives and reused,
// that all end before stop() returns.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/background_tasks.hpp"

namespace quorv {

class ThreadPool final : public TaskRunner {
 public:
  // The watcher holds one worker for good; the others carry short answers, update checks and the
  // rare install. More tasks than workers wait their turn.
  static constexpr std::size_t kDefaultWorkers = 6;

  explicit ThreadPool(std::size_t max_workers = kDefaultWorkers);
  ~ThreadPool() override;  // stops, if nobody did
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  bool submit(std::string name, BackgroundTask task) override;
  void stop() override;
  std::stop_token stop_token() const override { return stop_source_.get_token(); }

 private:
  void work();

  const std::size_t max_workers_;
  std::stop_source stop_source_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, BackgroundTask>> queue_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace quorv
