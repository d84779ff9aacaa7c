#include "core/open_paths.hpp"

#include <system_error>

#include "base/utf8_path.hpp"
#include "core/program_files.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace fs = std::filesystem;

Result<fs::path> openable_path(const std::string& text) {
  const fs::path path = path_from_utf8(text);
  const bool network_or_device = text.starts_with("\\\\") || text.starts_with("//");
  if (text.empty() || text.find('\0') != std::string::npos || !path.is_absolute() ||
      network_or_device) {
    return fail("open_path opens a local file or folder by its absolute path, not " +
                shortened(text));
  }
  std::error_code error;
  const auto status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    return fail(shortened(text) + ": No such file or directory");
  }
  if (error) return fail(shortened(text) + ": " + error.message());
  if (fs::is_directory(status)) return path;
  if (!fs::is_regular_file(status)) {
    return fail("open_path opens files and folders only: " + shortened(text));
  }
  // The name the page gave and, through links, the file it leads to.
  const fs::path target = fs::canonical(path, error);
  if (names_a_program(utf8_of(path.filename())) || is_executable_file(path) ||
      (!error && names_a_program(utf8_of(target.filename())))) {
    return fail("open_path does not start programs, scripts, shortcuts or desktop entries: " +
                shortened(text));
  }
  return path;
}

Status open_path(Opener& opener, const std::string& path) {
  auto openable = openable_path(path);
  if (!openable) return fail(openable.error());
  auto opened = opener.open_file(openable.value());
  if (!opened) return fail(opened.error());
  if (opened.value() == LaunchAnswer::Declined) return fail(kOpenFailedText);
  return success();
}

Status reveal_path(Opener& opener, const std::string& path) {
  auto revealed = opener.reveal(path_from_utf8(path));
  if (!revealed) return fail(revealed.error());
  if (revealed.value() == LaunchAnswer::Declined) return fail(kRevealFailedText);
  return success();
}

}  // namespace quorv
