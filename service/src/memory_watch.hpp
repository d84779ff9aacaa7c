#pragma once
// Watches the memory of a process and everything it started (the headless browser and its
// renderers) while a job runs, and acts once when the sum passes a bound: a document or a share
// page that would take gigabytes is stopped instead of taking the machine.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace quorv::service {

// The resident memory of `root` and all its descendants, in bytes (0 when it is gone).
std::size_t process_tree_memory(pid_t root);

class MemoryWatch {
 public:
  // Calls `exceeded` (once, from the watch's own thread) when the tree of `root` holds more than
  // `bound` bytes.
  MemoryWatch(pid_t root, std::size_t bound, std::function<void()> exceeded);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  bool tripped() const { return tripped_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<bool> tripped_{false};
  std::thread thread_;
};

}  // namespace quorv::service
