/*
 * Sums the resident memory of a process and all its descendants by reading /proc, and watches that
 * sum from a background thread. process_tree_memory first scans every numeric /proc entry to build
 * a parent-to-children map from its stat line, then walks the tree from the root, adding each
 * process's resident pages times the page size. MemoryWatch runs that sum every 200 ms until the
 * total passes the bound or the destructor sets stopping_ and wakes the thread.
 */
#include "memory_watch.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorv::service {
namespace {

constexpr auto kSampleInterval = std::chrono::milliseconds(200);

}  // namespace

std::size_t process_tree_memory(pid_t root) {
  std::unordered_multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may itself hold ')' or spaces, so the state and parent pid
    // are read after the last ')', e.g. "12 (a) b) S 1" yields "S 1".
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children.emplace(parent, static_cast<pid_t>(std::stol(name)));
  }
  const long page = sysconf(_SC_PAGESIZE);
  std::size_t total = 0;
  std::vector<pid_t> tree{root};
  // Indexing, not iterators, because push_back below may reallocate tree while it is being walked.
  for (std::size_t i = 0; i < tree.size(); ++i) {
    std::ifstream statm("/proc/" + std::to_string(tree[i]) + "/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    // The second statm field is resident pages; a process that exits after the scan fails this
    // read and adds nothing, so a vanished root gives 0.
    if (statm >> size >> resident) total += resident * static_cast<std::size_t>(page);
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return total;
}

MemoryWatch::MemoryWatch(pid_t root, std::size_t bound, std::function<void()> exceeded) {
  // A non-positive root starts no thread, and the destructor then finds nothing to join.
  if (root <= 0) return;
  thread_ = std::thread([this, root, bound, exceeded = std::move(exceeded)] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // The lock is dropped during the /proc scan so the destructor can set stopping_ without
      // waiting for it.
      lock.unlock();
      const bool over = process_tree_memory(root) > bound;
      lock.lock();
      // Rechecking stopping_ under the lock keeps a watch that is being destroyed from calling
      // exceeded; tripped_ is already true while the callback runs, and no lock is held then.
      if (over && !stopping_) {
        tripped_ = true;
        lock.unlock();
        exceeded();
        return;
      }
      wake_.wait_for(lock, kSampleInterval, [this] { return stopping_; });
    }
  });
}

MemoryWatch::~MemoryWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Join waits for any scan in progress, or for exceeded to return.
  if (thread_.joinable()) thread_.join();
}

}  // namespace quorv::service
