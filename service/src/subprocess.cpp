/*
 * Runs a program with its time, CPU, file size and optionally memory bounded, feeds it input and
 * collects its output. run_process resolves the path, opens close-on-exec pipes and prepares argv
 * and resource limits before fork. The child, in exec_child, enters its own process group, applies
 * the limits, moves the pipes onto descriptors 0 to 2 and execs. A report pipe carries errno back
 * if that fails, and reads end-of-file on success. The parent then polls: it writes input without
 * blocking, drains stdout and stderr, and checks the deadline and should_stop. At the end it kills
 * the whole group and reaps the child. hit_limit later judges whether the ending came from a
 * limit.
 */
#include "subprocess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace quorv::service {
namespace {

// poll waits at most this long, so should_stop is checked at least this often.
constexpr auto kStopCheckInterval = std::chrono::milliseconds(100);

// O_CLOEXEC keeps these descriptors out of the exec'd program except where dup2 copies them to 0,
// 1 and 2. The destructor closes whichever ends are still open.
struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
};

// The program's path as execve needs it: names without a slash are looked up on PATH.
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    // An empty PATH entry means the current directory. With PATH "/usr/bin::/bin", the lookup
    // tries /usr/bin/x, ./x and /bin/x, and returns empty if none is executable.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

// Runs in the forked child, so only async-signal-safe calls until exec.
[[noreturn]] void exec_child(pid_t parent, const char* path, char* const* argv, int in, int out,
                             int err, int report, const rlimit* limits, const int* resources,
                             int limit_count) {
  // A group of its own lets kill(-pid) reach any processes the program starts.
  setpgid(0, 0);
  // The child is killed when the service dies, however it dies.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the service died before prctl took effect, the new parent differs, and the child exits
  // instead of running unsupervised.
  if (getppid() != parent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  // exec keeps the signal mask and ignored signals, so both are reset to defaults for the program.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  for (int i = 0; i < limit_count; ++i) setrlimit(resources[i], &limits[i]);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
    const int e = errno;
    // Writing errno tells the parent that start-up failed; on success the write end closes at
    // exec.
    [[maybe_unused]] auto w = ::write(report, &e, sizeof e);
    _exit(127);
  }
  execve(path, argv, environ);
  const int e = errno;
  [[maybe_unused]] auto w = ::write(report, &e, sizeof e);
  _exit(127);
}

bool mentions_memory(const std::string& err) {
  for (const char* text : {"Unable to commit", "out of memory", "Heap exhausted", "MemoryError",
                           "Cannot allocate memory", "std::bad_alloc"}) {
    if (err.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool ProcessResult::hit_limit(const ProcessLimits& limits) const {
  // A timeout, the CPU limit (SIGXCPU) or the file size limit (SIGXFSZ) counts as hitting a limit,
  // whether or not memory was limited.
  if (timed_out || signal == SIGXCPU || signal == SIGXFSZ) return true;
  // Example: with a memory limit, exit code 1 and "MemoryError" in stderr count as a limit; with
  // no memory limit they never do.
  if (limits.memory_bytes == 0 || stopped || (exit_code == 0 && signal == 0)) return false;
  // A runtime that cannot get memory aborts, crashes or (GHC) exits with 251.
  return signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS || signal == SIGKILL ||
         exit_code == 251 || mentions_memory(err);
}

ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          const ProcessLimits& limits) {
  ProcessResult result;
  const std::string path = resolve(argv.at(0));
  if (path.empty()) {
    result.spawn_error = "cannot start " + argv[0] + ": " + std::strerror(ENOENT);
    return result;
  }
  Pipe in, out, err, report;
  if (!in.open() || !out.open() || !err.open() || !report.open()) {
    result.spawn_error = std::strerror(errno);
    return result;
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Everything the child needs is prepared before fork: it must not allocate.
  const auto cpu_seconds =
      static_cast<rlim_t>(std::chrono::ceil<std::chrono::seconds>(limits.timeout).count() + 2);
  rlimit rlimits[4];
  int resources[4];
  int limit_count = 0;
  auto add_limit = [&](int resource, rlim_t value) {
    resources[limit_count] = resource;
    rlimits[limit_count++] = {value, value};
  };
  add_limit(RLIMIT_CORE, 0);
  add_limit(RLIMIT_CPU, cpu_seconds);
  // File size limit of 1 GiB.
  add_limit(RLIMIT_FSIZE, static_cast<rlim_t>(1) << 30);
  if (limits.memory_bytes > 0) add_limit(RLIMIT_DATA, limits.memory_bytes);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    result.spawn_error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    exec_child(parent, path.c_str(), args.data(), in.fd[0], out.fd[1], err.fd[1], report.fd[1],
               rlimits, resources, limit_count);
  }
  // Both sides call setpgid, so the group exists before the parent can signal it.
  setpgid(pid, pid);  // also here, so that killing the group never races the child's own call
  // The parent closes the child's ends so that reads see end-of-file once the child closes its
  // copies.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  report.close_end(1);
  int exec_errno = 0;
  // A full int means exec failed, and the child is reaped. A successful exec closes the write end,
  // so the read returns 0.
  if (::read(report.fd[0], &exec_errno, sizeof exec_errno) == sizeof exec_errno) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.spawn_error = std::string("cannot start ") + argv[0] + ": " + std::strerror(exec_errno);
    return result;
  }
  result.started = true;
  // Non-blocking stdin keeps large input from stalling the loop while output waits to be drained.
  fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  // True when the child must be killed now.
  auto must_end = [&] {
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      return true;
    }
    if (limits.should_stop && limits.should_stop()) {
      result.stopped = true;
      return true;
    }
    return false;
  };

  std::size_t written = 0;
  // Empty input closes stdin at once, so the program sees end-of-file.
  if (input.empty()) in.close_end(1);
  char buffer[65536];
  bool killed = false;
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    if (must_end()) {
      kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fds[3];
    nfds_t n = 0;
    int in_at = -1, out_at = -1, err_at = -1;
    if (in.fd[1] >= 0) fds[in_at = static_cast<int>(n++)] = {in.fd[1], POLLOUT, 0};
    if (out.fd[0] >= 0) fds[out_at = static_cast<int>(n++)] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[err_at = static_cast<int>(n++)] = {err.fd[0], POLLIN, 0};
    // Waits until the deadline but no longer than the check interval, and never less than 0 ms.
    const auto wait = std::max<std::int64_t>(0, std::min(left, kStopCheckInterval).count());
    const int ready = poll(fds, n, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) break;
    // An interrupted poll or a timeout goes back to must_end.
    if (ready <= 0) continue;
    if (in_at >= 0 && fds[in_at].revents != 0) {
      const ssize_t w = ::write(in.fd[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      // Any other write error ends the input, for example when the program has closed its stdin.
      if (w < 0 && errno != EAGAIN && errno != EINTR) written = input.size();  // reader gone
      if (written >= input.size()) in.close_end(1);
    }
    auto drain = [&](int at, Pipe& pipe, std::string& sink) {
      if (at < 0 || fds[at].revents == 0) return;
      const ssize_t r = ::read(pipe.fd[0], buffer, sizeof buffer);
      if (r > 0) {
        // Output past max_output is read and discarded, so the child never blocks on a full pipe.
        // The check comes before the append, so one read can overshoot: 90000 stored, a limit of
        // 100000 and a 65536-byte read leave 155536.
        if (sink.size() < limits.max_output) sink.append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        pipe.close_end(0);
      }
    };
    drain(out_at, out, result.out);
    drain(err_at, err, result.err);
  }
  in.close_end(1);
  // The child closed its output; it may still be running. Wait for it without reaping, so its
  // process group cannot be reused while whatever it left behind in the group is killed.
  while (!killed) {
    siginfo_t info{};
    // WNOWAIT leaves the exited child unreaped, so its pid and group id stay reserved until the
    // kill below.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      break;
    }
    if (must_end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The group is killed even after a normal exit, to end any processes the program left running.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by the SIGKILL above reports the signal, not an exit code.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace quorv::service
