#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace quorv::service {

// The converters allocate and free large buffers for every document (compression, XML parts).
// glibc's default gives that memory back to the system and asks for it again each time, which
// cost three quarters of an Excel conversion; the service keeps up to 64 MiB instead.
void tune_allocator();

// What tune_allocator keeps must not grow into the gigabytes a large request leaves behind:
// once the resident size has grown well past what it was after the last return and has stopped
// growing (the burst of work is over), the free memory of every allocator arena goes back to
// the system.
class MemoryReturn {
 public:
  explicit MemoryReturn(std::chrono::milliseconds check_every = std::chrono::seconds(1),
                        std::size_t growth = 64u << 20);
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

 private:
  void watch();

  std::chrono::milliseconds check_every_;
  std::size_t growth_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

// The process's resident size in bytes, 0 when unknown.
std::size_t resident_bytes();

}  // namespace quorv::service
