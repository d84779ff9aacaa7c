#pragma once

namespace quorv::service {

// The converters allocate and free large buffers for every document (compression, XML parts).
// glibc's default gives that memory back to the system and asks for it again each time, which
// cost three quarters of an Excel conversion; the service keeps up to 64 MiB instead.
void tune_allocator();

}  // namespace quorv::service
