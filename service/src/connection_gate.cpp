#include "connection_gate.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "chunked_body.hpp"

namespace quorv::service {
namespace {

using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A connection answers at most this many requests before it is closed.
constexpr int kRequestsPerConnection = 100;
// After a refusal the rest of the request is read and thrown away for a while, so that the
// client gets to read the answer instead of a reset connection.
constexpr auto kDrainTime = std::chrono::seconds(10);
constexpr std::size_t kDrainBytes = 64u << 20;
constexpr auto kSweepInterval = milliseconds(100);

thread_local int t_current_fd = -1;
// The Range header of the request being answered on this thread, kept away from the HTTP
// parser (which answers 416 to any it cannot read) and handed to the routes as it came.
thread_local std::string t_current_range;

enum class Phase {
  idle,      // kept alive, waiting for the next request's first byte
  head,      // reading the request head
  body,      // reading the body
  draining,  // refused: reading what the client still sends, then closing
};

struct Connection {
  int fd = -1;
  std::string buffer;  // read ahead, not yet handed to the HTTP parser
  Phase phase = Phase::head;
  SteadyClock::time_point since;     // when the current request (or idle wait) began
  SteadyClock::time_point deadline;  // when the current phase must have ended
  std::size_t head_end = 0;          // bytes of the head as handed on, its blank line included
  std::size_t scanned = 0;           // of the buffer, for the head's end
  std::size_t content_length = 0;
  std::string head;  // the head as handed on (without its blank line) while the body arrives
  std::optional<ChunkedBody> chunked_body;
  std::string range;  // the request's Range header, taken out of its head
  BodyLimit limit;
  std::string sender;        // whose body it reads, while it reads one
  std::size_t reserved = 0;  // of the gate's body memory
  int served = 0;
  std::size_t drained = 0;
};

void close_fd(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// What the gate needs to know of a request head, and the head it hands on: without Range (kept
// for the routes), without Expect (the gate answers it) and, for a chunked body, with the body's
// length in place of its transfer coding.
struct Head {
  bool valid = false;
  std::string path;
  std::size_t content_length = 0;
  bool chunked = false;
  bool expects_continue = false;
  std::string range;
  std::string authorization;
  std::string editor_token;
  std::string kept;  // request line and fields handed on, each with its line end
};

Head parse_head(std::string_view head) {
  Head h;
  const auto line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1) return h;
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  h.path = std::string(target.substr(0, target.find('?')));
  h.kept.assign(head.substr(0, line_end + 2));
  std::string length_fields;
  std::string_view rest = head.substr(line_end + 2);
  bool seen_length = false;
  bool seen_coding = false;
  while (!rest.empty()) {
    const auto eol = rest.find("\r\n");
    const std::string_view field = rest.substr(0, eol);
    const std::string_view whole =
        rest.substr(0, eol == std::string_view::npos ? rest.size() : eol + 2);
    rest.remove_prefix(whole.size());
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(trim(field.substr(0, colon)));
    const std::string_view value = trim(field.substr(colon + 1));
    if (name == "content-length") {
      std::size_t length = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
      // Two lengths that differ could be read differently further on: such a head is refused.
      if (ec != std::errc() || ptr != value.data() + value.size() ||
          (seen_length && length != h.content_length)) {
        return h;
      }
      h.content_length = length;
      seen_length = true;
      length_fields.append(whole);
    } else if (name == "transfer-encoding") {
      // Only the chunked coding, once, is read: anything else could be framed differently.
      if (seen_coding || lower(value) != "chunked") return h;
      seen_coding = true;
      h.chunked = true;
    } else if (name == "expect") {
      h.expects_continue = lower(value) == "100-continue";
    } else if (name == "range") {
      // Several Range fields read as several ranges: the whole file.
      h.range += (h.range.empty() ? "" : ",") + std::string(value);
    } else {
      if (name == "authorization") h.authorization = value;
      if (name == "x-editor-token") h.editor_token = value;
      h.kept.append(whole);
    }
  }
  if (!h.chunked) h.kept += length_fields;
  h.valid = true;
  return h;
}

std::string refusal(int status, const char* reason, const std::string& message, int code = 0) {
  nlohmann::json envelope{{"success", false}, {"data", nullptr}, {"message", message}};
  if (code != 0) envelope["code"] = code;
  const std::string body = envelope.dump();
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string address_text(const sockaddr_storage& addr, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  return text;
}

std::string peer_address(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int port = 0;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
  return address_text(addr, port);
}

int wait_ms(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(
      std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

// One request of a connection as the HTTP parser sees it: the bytes read ahead first, then the
// socket, each wait bounded by the connection's deadlines.
class ConnectionStream final : public httplib::Stream {
 public:
  // `stop_fd` becomes readable when the service stops: every wait ends then.
  // The whole request has arrived (the gate read it): nothing more is read from the socket.
  ConnectionStream(Connection& c, const GateOptions& options, int stop_fd)
      : c_(c), options_(options), stop_fd_(stop_fd) {
    read_end_ = c.head_end + c.content_length;
    read_deadline_ = SteadyClock::now();
  }

  bool is_readable() const override {
    if (position_ < c_.buffer.size()) return true;
    pollfd p{c_.fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  bool is_writable() const override { return wait_for(POLLOUT, write_deadline(1)); }

  ssize_t read(char* ptr, size_t size) override {
    if (position_ < c_.buffer.size()) {
      const std::size_t n = std::min(size, c_.buffer.size() - position_);
      std::memcpy(ptr, c_.buffer.data() + position_, n);
      position_ += n;
      consumed_ += n;
      return static_cast<ssize_t>(n);
    }
    // Never read past this request: what follows belongs to the next one.
    if (consumed_ >= read_end_) {
      failed_ = true;
      return -1;
    }
    size = std::min(size, read_end_ - consumed_);
    while (true) {
      if (!wait_for(POLLIN, read_deadline_)) {
        failed_ = true;
        return -1;
      }
      const ssize_t n = recv(c_.fd, ptr, size, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        failed_ = true;
        return n < 0 ? -1 : 0;
      }
      consumed_ += static_cast<std::size_t>(n);
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (first_write_ == SteadyClock::time_point{}) first_write_ = SteadyClock::now();
    const auto deadline = write_deadline(size);
    std::size_t sent = 0;
    while (sent < size) {
      const ssize_t n = send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        failed_ = true;
        return -1;
      }
      if (!wait_for(POLLOUT, deadline)) {
        failed_ = true;
        return -1;
      }
    }
    written_ += sent;
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      ip = address_text(addr, port);
    }
  }

  socket_t socket() const override { return c_.fd; }

  bool failed() const { return failed_; }
  // The whole request was read, so the connection can carry another one.
  bool request_complete() const { return consumed_ >= c_.head_end + c_.content_length; }
  // Bytes read ahead that belong to the next request.
  std::string leftover() const { return c_.buffer.substr(std::min(position_, c_.buffer.size())); }

 private:
  // Waits until the socket is ready for `events`; false at the deadline or when the service stops.
  bool wait_for(short events, SteadyClock::time_point deadline) const {
    while (true) {
      pollfd p[2] = {{c_.fd, events, 0}, {stop_fd_, POLLIN, 0}};
      const int ready = poll(p, 2, wait_ms(deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || p[1].revents != 0) return false;
      return true;
    }
  }

  // An answer may take the grace period plus its bytes at the minimum rate.
  SteadyClock::time_point write_deadline(std::size_t more) const {
    const auto start =
        first_write_ == SteadyClock::time_point{} ? SteadyClock::now() : first_write_;
    const auto rate = std::max<std::size_t>(1, options_.min_transfer_rate);
    return start + options_.transfer_grace + milliseconds((written_ + more) * 1000 / rate);
  }

  Connection& c_;
  const GateOptions& options_;
  int stop_fd_;
  std::size_t position_ = 0;
  std::size_t consumed_ = 0;
  std::size_t read_end_ = 0;
  SteadyClock::time_point read_deadline_;
  SteadyClock::time_point first_write_{};
  std::size_t written_ = 0;
  bool failed_ = false;
};

// Runs every accepted connection's handling on the thread that hands it over; the handling
// only passes the connection to the gate.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct GatedServer::Gate {
  using Serve = std::function<bool(httplib::Stream&, bool last, bool& closed)>;

  Gate(GateOptions o, Serve s) : options(std::move(o)), serve(std::move(s)) {
    epoll_fd = epoll_create1(EPOLL_CLOEXEC);
    wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    gate_thread = std::thread([this] { watch(); });
    for (int i = 0; i < std::max(1, options.request_threads); ++i) {
      request_threads.emplace_back([this] { work(); });
    }
  }

  ~Gate() { stop(); }

  void stop() {
    if (stopped.exchange(true)) return;
    wake();
    // Request threads waiting for a slow client give up.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(stop_fd, &one, sizeof one);
    if (gate_thread.joinable()) gate_thread.join();
    {
      std::lock_guard lock(ready_mutex);
      ready_changed.notify_all();
    }
    for (auto& t : request_threads) t.join();
    for (auto& c : ready) close_fd(c->fd);
    ready.clear();
    std::lock_guard lock(handover_mutex);
    for (auto& c : handed_over) close_fd(c->fd);
    handed_over.clear();
    ::close(epoll_fd);
    ::close(wake_fd);
    ::close(stop_fd);
  }

  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake_fd, &one, sizeof one);
  }

  // From the listener thread, or from a request thread giving a kept-alive connection back.
  void hand_over(std::unique_ptr<Connection> c) {
    {
      std::lock_guard lock(handover_mutex);
      if (stopped) {
        close_fd(c->fd);
        return;
      }
      handed_over.push_back(std::move(c));
    }
    wake();
  }

  void adopt(int fd) {
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->since = SteadyClock::now();
    c->deadline = c->since + options.head_timeout;
    c->phase = Phase::head;
    ++open_connections;
    hand_over(std::move(c));
  }

  // ---- the gate thread ----

  void watch() {
    epoll_event events[64];
    auto last_sweep = SteadyClock::now();
    while (!stopped) {
      const int n = epoll_wait(epoll_fd, events, 64, static_cast<int>(kSweepInterval.count()));
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake_fd) {
          std::uint64_t count = 0;
          [[maybe_unused]] auto r = ::read(wake_fd, &count, sizeof count);
          take_handed_over();
          continue;
        }
        const auto it = watched.find(events[i].data.fd);
        if (it != watched.end()) on_readable(it->second);
      }
      if (SteadyClock::now() - last_sweep >= kSweepInterval) {
        sweep();
        last_sweep = SteadyClock::now();
      }
    }
    for (auto& [fd, c] : watched) {
      close_fd(fd);
      --open_connections;
    }
    watched.clear();
  }

  void take_handed_over() {
    std::vector<std::unique_ptr<Connection>> taken;
    {
      std::lock_guard lock(handover_mutex);
      taken.swap(handed_over);
    }
    for (auto& c : taken) {
      const int fd = c->fd;
      if (c->served == 0 && !make_room()) {
        // Every other connection is being answered: this one has to wait for none of them.
        close_fd(fd);
        --open_connections;
        continue;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.fd = fd;
      if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close_fd(fd);
        --open_connections;
        continue;
      }
      auto& kept = watched[fd] = std::move(c);
      // A kept-alive connection may already hold its next request.
      if (!kept->buffer.empty()) advance(kept);
    }
  }

  // At the cap, the connection that has waited longest without a complete request goes. False
  // when no waiting connection is left to make room.
  bool make_room() {
    while (open_connections > options.max_connections && !watched.empty()) {
      auto oldest = std::min_element(
          watched.begin(), watched.end(),
          [](const auto& a, const auto& b) { return a.second->since < b.second->since; });
      drop(oldest->first);
    }
    return open_connections <= options.max_connections;
  }

  void drop(int fd) {
    if (const auto it = watched.find(fd); it != watched.end()) release_body(*it->second);
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    close_fd(fd);
    watched.erase(fd);
    --open_connections;
  }

  void on_readable(std::unique_ptr<Connection>& c) {
    char chunk[65536];
    ssize_t n = recv(c->fd, chunk, sizeof chunk, 0);
    // What a refused client still sends is thrown away as fast as it comes.
    while (c->phase == Phase::draining && n > 0) {
      c->drained += static_cast<std::size_t>(n);
      if (c->drained > kDrainBytes) break;
      n = recv(c->fd, chunk, sizeof chunk, 0);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0 || c->phase == Phase::draining) {
      drop(c->fd);
      return;
    }
    c->buffer.append(chunk, static_cast<std::size_t>(n));
    advance(c);
  }

  void advance(std::unique_ptr<Connection>& c) {
    const auto now = SteadyClock::now();
    if (c->phase == Phase::idle) {
      c->phase = Phase::head;
      c->since = now;
      c->deadline = now + options.head_timeout;
    }
    if (c->phase == Phase::head && !read_head(c)) return;
    if (c->phase != Phase::body) return;
    if (c->chunked_body) {
      const std::size_t used = c->chunked_body->feed(c->buffer);
      c->buffer.erase(0, used);
      if (!hold_body_bytes(*c, c->chunked_body->size())) {
        refuse(c, refusal(503, "Service Unavailable", "服务繁忙，请稍后重试"));
        return;
      }
      switch (c->chunked_body->state()) {
        case ChunkedBody::State::more:
          return;
        case ChunkedBody::State::too_large:
          refuse(c, refusal(413, "Payload Too Large", c->limit.message));
          return;
        case ChunkedBody::State::malformed:
          refuse(c, refusal(400, "Bad Request", "请求格式错误"));
          return;
        case ChunkedBody::State::done:
          break;
      }
    } else if (c->buffer.size() < c->content_length) {
      return;
    }
    // The request as the HTTP parser reads it: the head, then the whole body (a chunked one with
    // its length), then whatever of the next request came with it.
    std::string wire = std::move(c->head);
    if (c->chunked_body) {
      std::string body = c->chunked_body->take_body();
      c->content_length = body.size();
      wire += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
      c->head_end = wire.size();
      wire += body;
      c->chunked_body.reset();
    } else {
      wire += "\r\n";
      c->head_end = wire.size();
    }
    wire += c->buffer;
    c->buffer = std::move(wire);
    dispatch(c->fd);
  }

  // Reads the request head when it is complete; true when the body is to be read next.
  bool read_head(std::unique_ptr<Connection>& c) {
    const std::size_t from = c->scanned >= 3 ? c->scanned - 3 : 0;
    const auto end = c->buffer.find("\r\n\r\n", from);
    if (end == std::string::npos) {
      c->scanned = c->buffer.size();
      if (c->buffer.size() > options.max_head_bytes) {
        refuse(c, refusal(431, "Request Header Fields Too Large", "请求头过大"));
      }
      return false;
    }
    const std::size_t head_bytes = end + 4;
    Head head = parse_head(std::string_view(c->buffer).substr(0, head_bytes));
    if (!head.valid) {
      refuse(c, refusal(400, "Bad Request", "请求格式错误"));
      return false;
    }
    c->buffer.erase(0, head_bytes);
    c->scanned = 0;
    c->range = std::move(head.range);
    c->head = std::move(head.kept);
    c->limit = options.body_limit ? options.body_limit(head.path) : BodyLimit{};
    c->content_length = head.chunked ? 0 : head.content_length;
    if (c->content_length > c->limit.bytes) {
      refuse(c, refusal(413, "Payload Too Large", c->limit.message));
      return false;
    }
    c->phase = Phase::body;
    if (!head.chunked && c->content_length == 0) return true;
    // Whose body it is: larger and chunked bodies only from a sender the service accepts.
    const std::string client = peer_address(c->fd);
    const bool large = head.chunked || c->content_length > options.read_ahead_body_bytes;
    BodySender sender{client, {}};
    if (large && options.body_sender) {
      sender = options.body_sender(
          BodyHead{head.path, client, head.authorization, head.editor_token,
                   head.chunked ? c->limit.bytes : c->content_length, head.chunked});
    }
    if (!sender.refusal.empty()) {
      refuse(c, refusal(401, "Unauthorized", sender.refusal, 401));
      return false;
    }
    if (senders[sender.key] >= bodies_per_sender()) {
      refuse(c, refusal(429, "Too Many Requests", "请求过多，请稍后重试"));
      return false;
    }
    ++senders[sender.key];
    c->sender = std::move(sender.key);
    if (!hold_body_bytes(*c, c->content_length)) {
      refuse(c, refusal(503, "Service Unavailable", "服务繁忙，请稍后重试"));
      return false;
    }
    if (head.chunked) c->chunked_body.emplace(c->limit.bytes);
    if (head.expects_continue && (head.chunked || c->buffer.size() < c->content_length)) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      [[maybe_unused]] auto sent =
          send(c->fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return true;
  }

  int bodies_per_sender() const {
    return options.bodies_per_sender > 0 ? options.bodies_per_sender
                                         : std::max(4, options.max_connections / 8);
  }

  // Grows the connection's share of the gate's body memory to `bytes`; false when that is more
  // than is left.
  bool hold_body_bytes(Connection& c, std::size_t bytes) {
    if (bytes <= c.reserved) return true;
    if (buffered_body_bytes + (bytes - c.reserved) > options.max_buffered_body_bytes) return false;
    buffered_body_bytes += bytes - c.reserved;
    c.reserved = bytes;
    return true;
  }

  // The connection reads no body any more: its sender's count and its memory are given back.
  void release_body(Connection& c) {
    buffered_body_bytes -= c.reserved;
    c.reserved = 0;
    c.chunked_body.reset();
    if (c.sender.empty()) return;
    if (const auto it = senders.find(c.sender); it != senders.end() && --it->second <= 0) {
      senders.erase(it);
    }
    c.sender.clear();
  }

  void refuse(std::unique_ptr<Connection>& c, const std::string& answer) {
    release_body(*c);
    [[maybe_unused]] auto sent =
        send(c->fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c->fd, SHUT_WR);
    c->buffer.clear();
    c->phase = Phase::draining;
    c->deadline = SteadyClock::now() + kDrainTime;
  }

  void sweep() {
    const auto now = SteadyClock::now();
    std::vector<int> expired;
    const double rate = static_cast<double>(std::max<std::size_t>(1, options.min_transfer_rate));
    for (auto& [fd, c] : watched) {
      if (c->phase == Phase::body) {
        // From the request's first byte, once the grace has passed, its body keeps the rate.
        const double late =
            std::chrono::duration<double>(now - c->since - options.transfer_grace).count();
        const std::size_t arrived = c->chunked_body ? c->chunked_body->size() : c->buffer.size();
        if (late <= 0 || static_cast<double>(arrived) >= late * rate) continue;
      } else if (now < c->deadline) {
        continue;
      }
      if (c->phase == Phase::head || c->phase == Phase::body) {
        const std::string answer = refusal(408, "Request Timeout", "请求超时");
        [[maybe_unused]] auto sent =
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      expired.push_back(fd);
    }
    for (int fd : expired) drop(fd);
  }

  void dispatch(int fd) {
    epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
    auto it = watched.find(fd);
    release_body(*it->second);
    std::unique_ptr<Connection> c = std::move(it->second);
    watched.erase(it);
    {
      std::lock_guard lock(ready_mutex);
      ready.push_back(std::move(c));
    }
    ready_changed.notify_one();
  }

  // ---- the request threads ----

  void work() {
    while (true) {
      std::unique_ptr<Connection> c;
      {
        std::unique_lock lock(ready_mutex);
        ready_changed.wait(lock, [&] { return stopped || !ready.empty(); });
        if (stopped) return;
        c = std::move(ready.front());
        ready.pop_front();
      }
      ConnectionStream stream(*c, options, stop_fd);
      bool closed = false;
      const bool last = ++c->served >= kRequestsPerConnection;
      t_current_fd = c->fd;
      t_current_range = c->range;
      const bool ok = serve(stream, last, closed);
      t_current_fd = -1;
      t_current_range.clear();
      if (ok && !stream.failed() && !stream.request_complete() && !stopped) {
        // Answered before its body was read (refused early): the gate reads and drops the rest,
        // so that the client gets to read the answer instead of a reset connection.
        ::shutdown(c->fd, SHUT_WR);
        c->buffer.clear();
        c->phase = Phase::draining;
        c->since = SteadyClock::now();
        c->deadline = c->since + kDrainTime;
        hand_over(std::move(c));
        continue;
      }
      if (!ok || closed || last || stream.failed() || stopped) {
        close_fd(c->fd);
        --open_connections;
        continue;
      }
      c->buffer = stream.leftover();
      c->scanned = 0;
      c->phase = Phase::idle;
      c->since = SteadyClock::now();
      c->deadline = c->since + options.idle_timeout;
      hand_over(std::move(c));
    }
  }

  GateOptions options;
  Serve serve;
  std::atomic<bool> stopped{false};
  std::atomic<int> open_connections{0};
  int epoll_fd = -1;
  int wake_fd = -1;
  int stop_fd = -1;
  std::thread gate_thread;
  std::vector<std::thread> request_threads;

  std::mutex handover_mutex;
  std::vector<std::unique_ptr<Connection>> handed_over;
  // Only the gate thread touches these.
  std::unordered_map<int, std::unique_ptr<Connection>> watched;
  std::unordered_map<std::string, int> senders;  // connections reading a body, by sender
  std::size_t buffered_body_bytes = 0;

  std::mutex ready_mutex;
  std::condition_variable ready_changed;
  std::deque<std::unique_ptr<Connection>> ready;
};

GatedServer::GatedServer(GateOptions options) {
  gate_ = std::make_unique<Gate>(
      std::move(options), [this](httplib::Stream& stream, bool last, bool& closed) {
        // Ranges are answered by the file routes themselves, checked against the file's size; a
        // malformed one is ignored there rather than refused.
        return process_request(stream, last, closed, [](httplib::Request& req) {
          req.ranges.clear();
          if (!t_current_range.empty()) req.set_header("Range", t_current_range);
        });
      });
  new_task_queue = [] { return new HandOver; };
  // What the answers' Keep-Alive header announces.
  set_keep_alive_max_count(kRequestsPerConnection);
  set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(gate_->options.idle_timeout).count());
}

GatedServer::~GatedServer() { shutdown(); }

void GatedServer::shutdown() {
  stop();
  gate_->stop();
}

void GatedServer::set_body_sender(std::function<BodySender(const BodyHead&)> sender) {
  gate_->options.body_sender = std::move(sender);
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  gate_->adopt(sock);
  return true;
}

std::function<bool()> client_gone_check() {
  const int fd = t_current_fd;
  if (fd < 0) return [] { return false; };
  return [fd] {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  };
}

}  // namespace quorv::service
