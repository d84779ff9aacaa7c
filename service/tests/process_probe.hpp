#pragma once
// Whether a process has ended, for tests that check that converters do not outlive their work.
#include <sys/types.h>

#include <chrono>

namespace quorv::service::test {

// Gone, or a zombie nobody has reaped yet (in a container nothing may ever reap it).
bool process_ended(pid_t pid);
// Waits up to `wait` for the process to end.
bool process_ends_within(pid_t pid, std::chrono::milliseconds wait);

}  // namespace quorv::service::test
