#pragma once
// Paths cross the bridge, the store files and the logs as UTF-8. On Windows a path's narrow
// string() is in the ANSI code page, which cannot hold most Chinese names, so every conversion
// between a path and text goes through these two.
#include <filesystem>
#include <string>
#include <string_view>

namespace quorv {

inline std::string utf8_of(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace quorv
