#pragma once
// A new, empty folder of the test's own under the system's temporary folder (mkdtemp is POSIX
// only).
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace quorv::testing {

inline std::filesystem::path make_unique_temp_dir(const std::string& prefix) {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 32; ++attempt) {
    const auto candidate = base / (prefix + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  return {};
}

}  // namespace quorv::testing
