#include "core/open_paths.hpp"

#include <fstream>
#include <string_view>
#include <system_error>

#include "base/utf8_path.hpp"
#include "core/program_files.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace fs = std::filesystem;
namespace {

// What the program saves and what users open from it: documents, tables, slides, text and
// pictures. Everything else (programs, libraries, scripts of any language, packages, launchers,
// desktop entries, and whatever the system cannot name) may run code in the program it goes to.
constexpr std::string_view kDocumentTypes[] = {"application/pdf",
                                               "application/rtf",
                                               "text/rtf",
                                               "text/plain",
                                               "text/markdown",
                                               "text/x-markdown",
                                               "text/csv",
                                               "text/html",
                                               "application/json",
                                               "application/msword",
                                               "application/vnd.ms-excel",
                                               "application/vnd.ms-powerpoint",
                                               "application/epub+zip",
                                               "image/svg+xml"};
constexpr std::string_view kDocumentFamilies[] = {"image/",
                                                  "application/vnd.openxmlformats-officedocument.",
                                                  "application/vnd.oasis.opendocument."};

// An absolute path on this machine: no address, no network share or device ("\\server\x",
// "//server/x"), no NUL.
bool names_a_local_path(const std::string& text, const fs::path& path) {
  const bool network_or_device = text.starts_with("\\\\") || text.starts_with("//");
  return !text.empty() && text.find('\0') == std::string::npos && path.is_absolute() &&
         !network_or_device;
}

// The first bytes of a program or a launcher, whatever the system calls the file: an ELF or PE
// image, a script's "#!" line, or a desktop entry's group header. A desktop that judged the file
// by another rule (another launcher, another version of the type database) would run it.
bool starts_like_a_program(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::string_view text = head;
  if (text.starts_with("\x7f"
                       "ELF") ||
      text.starts_with("MZ") || text.starts_with("#!")) {
    return true;
  }
  std::size_t line = 0;
  while (line < text.size()) {
    const std::string_view rest = text.substr(line);
    const std::size_t start = rest.find_first_not_of(" \t\r\n\xef\xbb\xbf");
    if (start != std::string_view::npos && rest.substr(start).starts_with("[Desktop Entry]")) {
      return true;
    }
    const std::size_t end = text.find('\n', line);
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return false;
}

// What a page named, when it is an absolute local path to something that exists; `command`
// leads the refusal ("open_path opens").
struct ExistingPath {
  fs::path path;
  fs::file_status status;
};

Result<ExistingPath> existing_local_path(const std::string& text, std::string_view command) {
  const fs::path path = path_from_utf8(text);
  if (!names_a_local_path(text, path)) {
    return fail(std::string(command) + " a local file or folder by its absolute path, not " +
                shortened(text));
  }
  std::error_code error;
  const auto status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    return fail(shortened(text) + ": No such file or directory");
  }
  if (error) return fail(shortened(text) + ": " + error.message());
  return ExistingPath{path, status};
}

}  // namespace

bool is_document_or_picture(std::string_view content_type) {
  for (const auto type : kDocumentTypes) {
    if (content_type == type) return true;
  }
  for (const auto family : kDocumentFamilies) {
    if (content_type.starts_with(family) && content_type.size() > family.size()) return true;
  }
  return false;
}

Result<fs::path> openable_path(const std::string& text) {
  auto existing = existing_local_path(text, "open_path opens");
  if (!existing) return fail(existing.error());
  const auto& [path, status] = existing.value();
  std::error_code error;
  if (fs::is_directory(status)) return path;
  if (!fs::is_regular_file(status)) {
    return fail("open_path opens files and folders only: " + shortened(text));
  }
  // The name the page gave and, through links, the file it leads to.
  const fs::path target = fs::canonical(path, error);
  const std::string content_type = file_content_type(path);
  if (names_a_program(utf8_of(path.filename())) || is_executable_file(path) ||
      (!error && names_a_program(utf8_of(target.filename()))) ||
      (!content_type.empty() && !is_document_or_picture(content_type)) ||
      starts_like_a_program(path)) {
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

Result<fs::path> revealable_path(const std::string& text) {
  // The system walks the path itself: "<file>/" and "<file>/x" fail here (not a folder) instead of
  // leaving the file as the "folder" to show.
  auto existing = existing_local_path(text, "reveal_path shows");
  if (!existing) return fail(existing.error());
  const fs::path& path = existing.value().path;
  std::error_code error;
  const fs::path item = fs::canonical(path, error);
  if (error) return fail(shortened(text) + ": " + error.message());
  // What the file manager (or, without one, the desktop) gets is always a folder.
  if (!fs::is_directory(item.parent_path(), error)) {
    return fail("reveal_path shows files and folders only: " + shortened(text));
  }
  return item;
}

Status reveal_path(Opener& opener, const std::string& path) {
  auto revealable = revealable_path(path);
  if (!revealable) return fail(revealable.error());
  auto revealed = opener.reveal(revealable.value());
  if (!revealed) return fail(revealed.error());
  if (revealed.value() == LaunchAnswer::Declined) return fail(kRevealFailedText);
  return success();
}

}  // namespace quorv
