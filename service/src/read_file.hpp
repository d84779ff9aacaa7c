#pragma once
// Whole-file reads for the service's own data (release descriptions, templates, extra platforms).
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace quorv::service {

// The file's bytes, or nothing when it cannot be opened.
inline std::optional<std::string> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace quorv::service
