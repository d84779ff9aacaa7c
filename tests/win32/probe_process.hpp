#pragma once
// Runs the probe program (win32_probe.cpp) beside the test program as a second process.
#include "platform/win32/win32_api.hpp"

#include <string>

namespace quorv::win32::testing {

// Starts the probe with `arguments`; the caller waits for and closes the handle.
HANDLE start_probe(const std::wstring& arguments);

// Waits for the process while running this thread's messages (the hand-over arrives as one), and
// answers its exit code, or -1 when it did not end within `milliseconds`.
int wait_pumping(HANDLE process, DWORD milliseconds);

}  // namespace quorv::win32::testing
