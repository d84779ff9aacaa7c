/*
 * Tells whether a process has ended by reading its /proc stat line. A missing entry counts as
 * ended, and so does the zombie state 'Z' found two characters after the last ')'.
 * process_ends_within checks every 50 ms until its deadline.
 */
#include "process_probe.hpp"

#include <fstream>
#include <string>
#include <thread>

namespace quorv::service::test {

bool process_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state follows the command name in parentheses.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool process_ends_within(pid_t pid, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!process_ended(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace quorv::service::test
