/*
 * Tunes glibc malloc so the heap keeps freed memory instead of returning it at once. A background
 * thread watches the resident size and hands free memory back with malloc_trim only after a burst
 * of growth has levelled off. resident_bytes reads the resident size from /proc/self/statm, and
 * watch compares it with the value settled after the last return.
 */
#include "allocator_tuning.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace quorv::service {

void tune_allocator() {
  // Free memory at the top of the heap is kept up to 64 MiB. Blocks under 32 MiB come from the
  // heap, not from separate mmaps.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

std::size_t resident_bytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  // The second field of statm is the resident size in pages. For example, 1,000 pages at 4,096
  // bytes is 4,096,000 bytes.
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  if (read != 2) return 0;
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// thread_ is declared last, so every field the thread reads is initialized before watch starts.
MemoryReturn::MemoryReturn(std::chrono::milliseconds check_every, std::size_t growth)
    : check_every_(check_every), growth_(growth), thread_([this] { watch(); }) {}

MemoryReturn::~MemoryReturn() {
  {
    // stopping_ is set under the lock, so the watcher cannot miss it between its check and its
    // wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  thread_.join();
}

void MemoryReturn::watch() {
  std::size_t settled = resident_bytes();  // after the last return
  std::size_t previous = settled;
  std::unique_lock lock(mutex_);
  // Wakes every check_every_. The predicate returns true once stopping_ is set, which ends the
  // loop.
  while (!stop_.wait_for(lock, check_every_, [this] { return stopping_; })) {
    const std::size_t now = resident_bytes();
    // Trims only once memory has grown past growth_ above the settled size, and has not grown by
    // more than a sixteenth since the last check. For example, with settled at 100 MiB and growth_
    // at 64 MiB, a move from 198 to 200 MiB trims, because 200 is not above 198 + 12.375.
    const bool grown = now > settled + growth_;
    const bool still_growing = now > previous + previous / 16;
    previous = now;
    if (!grown || still_growing) {
      // A shrinking resident size lowers the baseline, so later growth is measured from the new
      // low.
      if (now < settled) settled = now;
      continue;
    }
    malloc_trim(0);
    // The size is re-read after the trim; this becomes both the new baseline and the previous
    // reading.
    settled = previous = resident_bytes();
  }
}

}  // namespace quorv::service
