// Files on POSIX systems: the durable save and the execute bits.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"

namespace quorv {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

std::FILE* create_new_file(const fs::path& path, std::error_code& error) {
  std::FILE* file = std::fopen(path.c_str(), "wbx");  // "x": O_EXCL, which refuses links too
  error = file == nullptr ? std::error_code(errno, std::generic_category()) : std::error_code();
  return file;
}

Status write_then_replace(const fs::path& temporary, const fs::path& target,
                          std::string_view bytes) {
  // 0600: store files hold the user's sign-in.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + utf8_of(temporary) + ": " + errno_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail("cannot write " + utf8_of(temporary) + ": " + errno_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("cannot flush " + utf8_of(temporary) + ": " + errno_text(error));
  }
  if (::close(fd) != 0)
    return fail("cannot close " + utf8_of(temporary) + ": " + errno_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail("cannot replace " + utf8_of(target) + ": " + errno_text(errno));
  }
  // The rename itself is only durable once the folder is.
  const auto folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return success();
}

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) return false;
  const auto run = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  return (status.permissions() & run) != fs::perms::none;
}

std::size_t max_file_name_bytes(const fs::path& folder) {
  constexpr std::size_t kUsual = 255;
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : kUsual;
}

std::string file_content_type(const fs::path& path) {
  // The same question GIO asks when it picks the default program for a file: the name, the first
  // bytes of the content and (for an executable) the file's mode together.
  GFile* file = g_file_new_for_path(path.c_str());
  GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(file);
  if (info == nullptr) return "application/octet-stream";
  const char* type = g_file_info_get_content_type(info);
  std::string result = "application/octet-stream";
  if (type != nullptr) {
    gchar* mime = g_content_type_get_mime_type(type);
    result = mime != nullptr ? mime : type;
    g_free(mime);
  }
  g_object_unref(info);
  return result;
}

}  // namespace quorv
