#pragma once
// Runs a program directly (no shell) with text on its standard input, collecting its output, and
// kills it when it takes too long.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::service {

struct ProcessResult {
  bool started = false;
  bool timed_out = false;
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
  std::string spawn_error;
};

ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          std::chrono::milliseconds timeout, std::size_t max_output = 64u << 20);

}  // namespace quorv::service
