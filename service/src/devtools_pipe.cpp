/*
 * Starts a Chromium child with two pipes and multiplexes DevTools commands over them. launch
 * starts a reader thread that forks the browser, reports through start_mutex_ and started_cv_,
 * then reads NUL-ended messages until EOF, a wake byte or an oversized message, and afterwards
 * fails waiting calls, kills and reaps. call registers a Pending under a new id before writing,
 * then waits on pending_cv_ until dispatch fills it from the answer with that id. Events go to the
 * handler registered for their sessionId. kill may come from any thread: it signals the process
 * group, wakes the reader and fails pending calls.
 */
#include "devtools_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace quorv::service {
using json = nlohmann::json;

namespace {

// A browser that sends this much without ending a message is not speaking the protocol.
constexpr std::size_t kMaxMessageBytes = 512u << 20;
// A write the browser does not take within this long means it hangs.
constexpr auto kWriteTimeout = std::chrono::seconds(30);

// Shaped like a protocol error answer, so call reports it through the same "error" branch as the
// browser's own refusals.
json failure(const std::string& reason) { return {{"error", {{"message", reason}}}}; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs in the forked child, so only async-signal-safe calls until exec.
[[noreturn]] void exec_browser(pid_t parent, const char* path, char* const* argv, int commands,
                               int answers, int null_fd, int log_fd, bool own_network) {
  // The child leads its own process group, so kill() can reach the browser and its descendants
  // through -pid.
  setpgid(0, 0);
  // An empty network namespace: not even loopback is up, so no socket of the browser's reaches
  // anything (WebRTC, WebSockets, workers, DNS). Where the system refuses one, the closed proxy
  // in the browser's switches still stands.
  if (own_network) {
    [[maybe_unused]] const int isolated = unshare(CLONE_NEWNET);
  }
  // The browser dies with the thread that started it, however the service ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent ended before PR_SET_PDEATHSIG was set, no death signal would ever come, so the
  // child quits instead.
  if (getppid() != parent) _exit(127);
  // The service blocks its stop signals and ignores SIGPIPE; the browser needs neither.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  // Lift both pipe ends above 4 first, so that placing one cannot overwrite the other.
  const int high_commands = fcntl(commands, F_DUPFD, 10);
  const int high_answers = fcntl(answers, F_DUPFD, 10);
  if (high_commands < 0 || high_answers < 0) _exit(127);
  // dup2 leaves the new descriptors without O_CLOEXEC, so 0 to 4 survive execv: /dev/null twice,
  // the log, the command read end and the answer write end.
  if (dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(log_fd, 2) < 0 ||
      dup2(high_commands, 3) < 0 || dup2(high_answers, 4) < 0) {
    _exit(127);
  }
  // Nothing else of the service (its listening sockets, its database) reaches the browser.
  close_range(5, ~0U, 0);
  execv(path, argv);
  _exit(127);
}

}  // namespace

std::shared_ptr<DevToolsConnection> DevToolsConnection::launch(const BrowserLaunch& launch,
                                                               std::string& error) {
  // Uses new rather than make_shared, because the constructor is private.
  std::shared_ptr<DevToolsConnection> connection(new DevToolsConnection());
  DevToolsConnection* self = connection.get();
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  self->wake_read_ = wake[0];
  self->wake_write_ = wake[1];
  // The browser is forked on this thread because its death signal follows the forking thread;
  // launch is copied into the lambda, and self stays valid because the destructor joins the
  // thread.
  self->reader_ = std::thread([self, launch] { self->run(launch); });
  {
    std::unique_lock lock(self->start_mutex_);
    self->started_cv_.wait(lock, [self] { return self->start_done_; });
    if (!self->start_error_.empty()) {
      error = self->start_error_;
      return nullptr;  // the destructor joins the reader, which has already ended
    }
  }
  const auto version = self->call("Browser.getVersion", json::object(), {}, launch.start_timeout);
  if (!version.ok) {
    error = "the browser did not answer: " + version.error;
    return nullptr;
  }
  return connection;
}

DevToolsConnection::~DevToolsConnection() {
  kill();
  // kill() has woken the reader, so the join ends; the descriptors close only afterwards, when
  // nothing polls them any more.
  if (reader_.joinable()) reader_.join();
  close_fd(to_browser_);
  close_fd(from_browser_);
  close_fd(wake_read_);
  close_fd(wake_write_);
}

void DevToolsConnection::run(const BrowserLaunch& launch) {
  std::string error;
  const bool started = spawn(launch, error);
  {
    std::lock_guard lock(start_mutex_);
    start_done_ = true;
    start_error_ = started ? std::string() : error;
  }
  started_cv_.notify_all();
  if (!started) return;
  read_loop();
  alive_ = false;
  // Once the loop ends, new calls are refused, waiting calls fail, the process group is killed,
  // and the exit is collected.
  fail_all();
  kill();
  reap();
}

bool DevToolsConnection::spawn(const BrowserLaunch& launch, std::string& error) {
  int commands[2];
  // commands carries our writes to the browser's descriptor 3, and answers carries its descriptor
  // 4 back to us.
  int answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(answers, O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    ::close(commands[0]);
    ::close(commands[1]);
    return false;
  }
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int log_fd = launch.log_file.empty() ? -1
                                       : ::open(launch.log_file.c_str(),
                                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_fd < 0) log_fd = ::dup(null_fd);

  std::vector<std::string> args{launch.executable, "--remote-debugging-pipe"};
  args.insert(args.end(), launch.args.begin(), launch.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    exec_browser(parent, launch.executable.c_str(), argv.data(), commands[0], answers[1], null_fd,
                 log_fd, launch.own_network);
  }
  // errno is saved before the close calls can change it; the parent drops the child's pipe ends so
  // that the answer pipe reaches EOF once the browser side has closed it.
  const int fork_errno = errno;
  ::close(commands[0]);
  ::close(answers[1]);
  ::close(null_fd);
  ::close(log_fd);
  if (pid < 0) {
    ::close(commands[1]);
    ::close(answers[0]);
    error = std::string("cannot start the browser: ") + std::strerror(fork_errno);
    return false;
  }
  pid_ = pid;
  to_browser_ = commands[1];
  from_browser_ = answers[0];
  // Writes wait with a time limit (a hung browser stops reading), so the descriptor never blocks.
  fcntl(to_browser_, F_SETFL, fcntl(to_browser_, F_GETFL) | O_NONBLOCK);
  alive_ = true;
  return true;
}

void DevToolsConnection::read_loop() {
  std::string buffer;
  std::vector<char> chunk(1u << 20);
  while (true) {
    pollfd fds[2] = {{from_browser_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;  // kill() asked the reader to stop
    const ssize_t n = ::read(from_browser_, chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // the browser is gone
    // Only the newly added bytes can hold a new NUL. For example, with "ab" kept and "c\0{d" read,
    // the search from 2 finds the NUL at 3, "abc" is dispatched and "{d" is kept.
    std::size_t scanned = buffer.size();
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end = buffer.find('\0', scanned); end != std::string::npos;
         end = buffer.find('\0', start)) {
      dispatch(std::string_view(buffer).substr(start, end - start));
      start = end + 1;
    }
    buffer.erase(0, start);
    // An unfinished message over 512 MiB ends the loop, and run then kills the browser.
    if (buffer.size() > kMaxMessageBytes) return;
  }
}

void DevToolsConnection::dispatch(std::string_view text) {
  // The false argument makes a malformed text come back discarded instead of throwing.
  json message = json::parse(text, nullptr, false);
  if (message.is_discarded()) {
    // A text the parser refuses (a lone surrogate from a page, say) still answers its command.
    constexpr std::string_view kIdPrefix = "{\"id\":";
    if (!text.starts_with(kIdPrefix)) return;
    // The digits after {"id": become the id, so {"id":42,"result"… gives 42; with no digits it
    // stays 0, which no call uses because ids start at 1.
    int id = 0;
    for (std::size_t i = kIdPrefix.size();
         i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      id = id * 10 + (text[i] - '0');
    }
    message = failure("the browser's answer could not be read");
    message["id"] = id;
  }
  // An integer id marks an answer, and answers to ids no longer pending (posts, timed-out calls)
  // are dropped.
  if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
    std::lock_guard lock(pending_mutex_);
    const auto it = pending_.find(id->get<int>());
    if (it != pending_.end()) {
      it->second->message = std::move(message);
      it->second->done = true;
      pending_cv_.notify_all();
    }
    return;
  }
  const std::string method = message.value("method", "");
  if (method.empty()) return;
  const json& params = message.contains("params") ? message["params"] : json::object();
  const std::string session = message.value("sessionId", "");
  // A detached or crashed page will not answer, so calls waiting on its session fail now instead
  // of at their timeout.
  if (method == "Target.detachedFromTarget" && params.value("sessionId", "") != "") {
    fail_session(params.value("sessionId", ""));
  } else if (method == "Inspector.targetCrashed" && !session.empty()) {
    fail_session(session);
  }
  std::shared_ptr<EventHandler> handler;
  {
    std::lock_guard lock(handlers_mutex_);
    const auto it = handlers_.find(session);
    // The handler is copied out and called without the lock, so it may be replaced or forgotten
    // while it runs; an event with no sessionId goes to the handler registered for the empty
    // session.
    if (it != handlers_.end()) handler = it->second;
  }
  if (handler) (*handler)(method, params);
}

bool DevToolsConnection::write_message(const std::string& text) {
  // One writer at a time, so two messages never interleave on the pipe.
  std::lock_guard lock(write_mutex_);
  if (!alive_) return false;
  const auto deadline = std::chrono::steady_clock::now() + kWriteTimeout;
  // std::string keeps a NUL after its text, and that NUL becomes the message terminator.
  std::string_view rest(text.data(), text.size() + 1);  // with the terminating NUL
  while (!rest.empty()) {
    const ssize_t n = ::write(to_browser_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd{to_browser_, POLLOUT, 0};
      if (left.count() > 0 && ::poll(&fd, 1, static_cast<int>(left.count())) > 0) continue;
    }
    // Half a message on the pipe cannot be taken back: this browser is finished.
    alive_ = false;
    return false;
  }
  return true;
}

DevToolsReply DevToolsConnection::call(const std::string& method, json params,
                                       const std::string& session,
                                       std::chrono::milliseconds timeout) {
  if (!alive_) return {false, {}, "browser gone"};
  auto pending = std::make_shared<Pending>();
  int id = 0;
  {
    std::lock_guard lock(pending_mutex_);
    id = ++next_id_;
    // Registered before the write, so an answer that comes back at once finds its entry.
    pending_[id] = pending;
    if (!session.empty()) pending_session_[id] = session;
  }
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  const bool sent = write_message(message.dump(-1, ' ', false, json::error_handler_t::replace));
  std::unique_lock lock(pending_mutex_);
  const bool answered =
      sent && pending_cv_.wait_for(lock, timeout, [&pending] { return pending->done; });
  // Removed in every case, so a late answer is dropped by dispatch.
  pending_.erase(id);
  pending_session_.erase(id);
  if (!sent) return {false, {}, "browser gone"};
  if (!answered) return {false, {}, "timeout"};
  if (const auto error = pending->message.find("error"); error != pending->message.end()) {
    return {false, {}, error->is_object() ? error->value("message", "error") : "error"};
  }
  return {true, pending->message.value("result", json::object()), {}};
}

void DevToolsConnection::post(const std::string& method, json params, const std::string& session) {
  int id = 0;
  {
    std::lock_guard lock(pending_mutex_);
    // The command gets an id but no pending entry, so dispatch drops its answer, and a failed
    // write goes unreported.
    id = ++next_id_;
  }
  json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  write_message(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void DevToolsConnection::on_events(const std::string& session, EventHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_[session] = std::make_shared<EventHandler>(std::move(handler));
}

void DevToolsConnection::forget_session(const std::string& session) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.erase(session);
}

void DevToolsConnection::fail_all() {
  std::lock_guard lock(pending_mutex_);
  for (auto& [id, pending] : pending_) {
    if (pending->done) continue;
    pending->message = failure("browser gone");
    pending->done = true;
  }
  pending_cv_.notify_all();
}

void DevToolsConnection::fail_session(const std::string& session) {
  std::lock_guard lock(pending_mutex_);
  for (const auto& [id, owner] : pending_session_) {
    if (owner != session) continue;
    const auto it = pending_.find(id);
    if (it == pending_.end() || it->second->done) continue;
    it->second->message = failure("page gone");
    it->second->done = true;
  }
  pending_cv_.notify_all();
}

void DevToolsConnection::kill() {
  {
    std::lock_guard lock(process_mutex_);
    // Only before reap has collected the process, so the id still belongs to the browser; both the
    // group and the leader are signalled.
    if (pid_ > 0 && !reaped_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
    }
  }
  alive_ = false;
  if (wake_write_ >= 0) {
    const char byte = 1;
    // Wakes the reader's poll; when the wake pipe is full, the byte is dropped without blocking
    // and the pipe stays readable.
    [[maybe_unused]] const auto ignored = ::write(wake_write_, &byte, 1);
  }
  fail_all();
}

void DevToolsConnection::reap() {
  if (pid_ <= 0) return;
  // Wait for the exit without reaping, so that kill() never signals an id already handed on.
  siginfo_t info{};
  // WNOWAIT leaves the exited browser a zombie, so its id stays taken while kill() may still
  // signal it; the real reap below happens under the mutex together with reaped_.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  std::lock_guard lock(process_mutex_);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  reaped_ = true;
}

}  // namespace quorv::service
