// Files on Windows: the durable save and what marks a program.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"

namespace quorv {
namespace fs = std::filesystem;
namespace {

std::string errno_text(int error) { return std::generic_category().message(error); }

}  // namespace

Status write_then_replace(const fs::path& temporary, const fs::path& target,
                          std::string_view bytes) {
  const int fd =
      _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return fail("cannot create " + utf8_of(temporary) + ": " + errno_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto chunk =
        static_cast<unsigned int>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    const int n = _write(fd, bytes.data() + written, chunk);
    if (n < 0) {
      const int error = errno;
      _close(fd);
      return fail("cannot write " + utf8_of(temporary) + ": " + errno_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
  if (_commit(fd) != 0) {
    const int error = errno;
    _close(fd);
    return fail("cannot flush " + utf8_of(temporary) + ": " + errno_text(error));
  }
  if (_close(fd) != 0) return fail("cannot close " + utf8_of(temporary) + ": " + errno_text(errno));
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("cannot replace " + utf8_of(target) + ": " +
                std::system_category().message(static_cast<int>(GetLastError())));
  }
  return success();
}

std::FILE* create_new_file(const fs::path& path, std::error_code& error) {
  // CREATE_NEW fails on any existing name, a link included; the C runtime's "x" mode is not
  // available in every runtime the program may load.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                ? std::make_error_code(std::errc::file_exists)
                : std::error_code(static_cast<int>(code), std::system_category());
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    error = std::error_code(errno, std::generic_category());
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    error = std::error_code(errno, std::generic_category());
    _close(descriptor);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  error.clear();
  return file;
}

bool is_executable_file(const fs::path&) {
  // Windows marks programs by their extension alone (names_a_program).
  return false;
}

std::size_t max_file_name_bytes(const fs::path& folder) {
  // NTFS, FAT and ReFS take 255 UTF-16 units in a name, and the program's paths are plain ones,
  // whole paths of fewer than MAX_PATH (260) units with the terminating null. A byte of UTF-8 is
  // never less than a UTF-16 unit, so the bytes left after the folder are a safe bound.
  constexpr std::size_t kLongestPath = MAX_PATH - 1;
  const std::size_t used = folder.native().size() + 1;  // the folder and its separator
  const std::size_t left = used < kLongestPath ? kLongestPath - used : 0;
  return std::clamp<std::size_t>(left, 16, 255);
}

std::string file_content_type(const fs::path&) {
  // Windows picks the program by the name alone, which names_a_program judges.
  return {};
}

}  // namespace quorv
