// Linux: the update package is the new executable. It replaces the running one atomically (a
// rename in the same folder), and a small child process starts it once this process has ended,
// so the single-instance guard sees no overlap. Where the Debian package installed the program,
// its files are dpkg's: the package manager updates it, never this installer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/posix_update_installer.hpp"

namespace quorv {

namespace {

std::string errno_text() { return std::strerror(errno); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

PosixUpdateInstaller::PosixUpdateInstaller(std::filesystem::path executable,
                                           std::vector<std::string> arguments,
                                           std::optional<std::string> package_manager_command)
    : executable_(std::move(executable)),
      arguments_(std::move(arguments)),
      package_manager_command_(std::move(package_manager_command)) {}

Status PosixUpdateInstaller::install(std::string_view package) {
  if (package_manager_command_) {
    return fail(executable_.string() +
                " belongs to the package manager: " + *package_manager_command_);
  }
  if (package.empty()) return fail("the update package is empty");
  struct stat current {};
  const mode_t mode = ::stat(executable_.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;

  std::string temp = executable_.string() + ".update-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("cannot write the update next to the program: " + errno_text());
  const bool written = write_all(fd, package) && ::fchmod(fd, mode | 0100) == 0 && ::fsync(fd) == 0;
  const std::string write_error = written ? "" : errno_text();
  ::close(fd);
  if (!written || ::rename(temp.c_str(), executable_.c_str()) != 0) {
    const std::string error = written ? errno_text() : write_error;
    ::unlink(temp.c_str());
    return fail("cannot install the update: " + error);
  }
  return success();
}

Status PosixUpdateInstaller::restart_after_exit() {
  // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
  std::vector<std::string> args = arguments_;
  if (args.empty()) args.push_back(executable_.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string path = executable_.string();

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot restart: " + errno_text());
  const pid_t child = ::fork();
  if (child < 0) {
    const std::string error = errno_text();
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fail("cannot restart: " + error);
  }
  if (child == 0) {
    ::setsid();
    ::close(pipe_fds[1]);
    // Keep nothing of the old process open (its single-instance socket above all).
    const int keep = pipe_fds[0];
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keep) ::close(fd);
    }
    char byte;
    // Ends with end-of-file once the old process, the last holder of the write end, is gone.
    for (;;) {
      const ssize_t n = ::read(keep, &byte, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  // The write end stays open (close-on-exec) until this process ends.
  return success();
}

std::vector<std::string> current_process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    args.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

bool dpkg_lists_file(const std::filesystem::path& info_dir, std::string_view package,
                     const std::filesystem::path& file) {
  // "<package>.list", or "<package>:<arch>.list" for a package of a foreign architecture.
  const std::string plain = std::string(package) + ".list";
  const std::string with_arch = std::string(package) + ":";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(info_dir, ec)) {
    const std::string name = entry.path().filename().string();
    const bool of_package =
        name == plain || (name.starts_with(with_arch) && name.ends_with(".list"));
    if (!of_package) continue;
    std::ifstream list(entry.path());
    std::string line;
    while (std::getline(list, line)) {
      if (line == file.string()) return true;
    }
  }
  return false;
}

std::unique_ptr<UpdateInstaller> make_system_update_installer() {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return nullptr;
  std::optional<std::string> package_manager;
  if (dpkg_lists_file("/var/lib/dpkg/info", "quorvix", executable)) {
    package_manager = "sudo apt update && sudo apt install quorvix";
  }
  return std::make_unique<PosixUpdateInstaller>(executable, current_process_arguments(),
                                                std::move(package_manager));
}

}  // namespace quorv
