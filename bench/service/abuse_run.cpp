// A bounded load and abuse run against the real quorvix-service executable on loopback: slow
// clients beside normal ones, concurrent conversions from several users, and the abusive inputs
// the service must survive, with the service's peak and settled resident memory. Prints figures;
// exits non-zero when a check fails (a normal request unanswered, a conversion lost).
//
//   quorv_service_abuse_run [--converter-timeout SECONDS]   (default 20, to bound the run)
//                           [--service PATH --legacy]      (an older build, without the newer
//                                                           options, for comparison)
//                           [--delimiter-bytes N]          (default 2,000,000)
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::printf("  FAILED: %s\n", what.c_str());
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The service as a child process.
struct Service {
  pid_t pid = -1;
  int port = 0;
  int files_port = 0;
  fs::path dir = fs::temp_directory_path() / ("quorv-abuse-" + std::to_string(getpid()));

  Service(const std::string& executable, const std::vector<std::string>& extra) {
    fs::create_directories(dir);
    int out[2];
    if (pipe(out) != 0) return;
    std::vector<std::string> args{
        executable,     "--data-dir", (dir / "data").string(), "--port", "0",
        "--files-port", "0",          "--daily-allowance",     "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[128] = {};
    if (fgets(line, sizeof line, stream) == nullptr ||
        std::sscanf(line, "ready %d %d", &port, &files_port) != 2) {
      port = 0;
    }
    fclose(stream);
  }
  ~Service() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // "VmHWM" (peak) or "VmRSS" (now) of the service, in MB.
  double memory_mb(const char* field) const {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with(field)) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    }
    return -1;
  }
};

std::string sign_up(int port, const std::string& name) {
  httplib::Client client("127.0.0.1", port);
  const auto res =
      client.Post("/v11/register", json{{"username", name}, {"password", "secret123"}}.dump(),
                  "application/json");
  if (!res || res->status != 200) return {};
  const json body = json::parse(res->body, nullptr, false);
  return body.value("success", false) ? body["data"]["access_token"].get<std::string>() : "";
}

// A connection to the service, from `source` (another loopback address) when given.
int slow_connection(int port, const std::string& source = {}) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string three_page_answer() {
  std::string text = "# 2024 年度产品复盘报告\n\n";
  for (int section = 1; section <= 3; ++section) {
    text += "## 第" + std::to_string(section) + "部分：市场与用户\n\n";
    text += "本季度我们在核心市场保持了稳健增长，用户留存率持续提升。\n以下是主要观察。\n\n";
    text += "- 渠道：自然流量占比提升到 **42%**\n- 产品：模板功能使用率超过预期\n\n";
    text += "| 指标 | 一季度 | 二季度 |\n|---|---|---|\n| 新增用户 | 12,400 | 15,800 |\n\n";
    text += "增长率按 \\(g = \\frac{x_t - x_{t-1}}{x_{t-1}}\\) 计算。\n\n";
    text += "```python\ndef growth(prev, curr):\n    return (curr - prev) / prev\n```\n\n";
    std::string paragraph;
    for (int i = 0; i < 12; ++i)
      paragraph += "从用户反馈来看，最受欢迎的功能依次是一键转换、公式支持和表格导出。";
    text += paragraph + "\n\n";
  }
  return text;
}

std::string one_line_answer() {
  const char* const words[] = {"数据", "分析", "the",    "value", "**bold**",
                               "*x*",  "`c`",  "[a](b)", "$x$"};
  std::string text;
  for (std::size_t i = 0; text.size() < 1'900'000; ++i) {
    text += words[(i * 7 + i / 9) % 9];
    text += ' ';
  }
  return text;
}

struct Answer {
  int status = -1;
  bool success = false;
  std::string message;
  double seconds = 0;
};

Answer post(int port, const std::string& path, const std::string& body, const std::string& token) {
  const auto start = Clock::now();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(300, 0);
  client.set_write_timeout(60, 0);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  const auto res = client.Post(path.c_str(), headers, body, "application/json");
  Answer a;
  a.seconds = seconds_since(start);
  if (!res) return a;
  a.status = res->status;
  const json envelope = json::parse(res->body, nullptr, false);
  if (envelope.is_object()) {
    a.success = envelope.value("success", false);
    a.message = envelope.value("message", "");
  }
  return a;
}

// 50 clients making 4 ordinary requests each (a signed-in read, a usage event): how many were
// answered and how long they took.
struct Latency {
  int answered = 0;
  int sent = 0;
  std::vector<double> ms;
  double at(double q) const {
    return ms.empty() ? -1 : ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))];
  }
  void print() const {
    std::printf(
        "  normal requests: %d of %d answered; latency ms: median %.1f, p95 %.1f, max %.1f\n",
        answered, sent, at(0.5), at(0.95), at(1.0));
  }
};

Latency normal_requests(int port, const std::string& token) {
  std::mutex mutex;
  Latency out;
  std::vector<std::thread> clients;
  for (int c = 0; c < 50; ++c) {
    clients.emplace_back([&] {
      for (int r = 0; r < 4; ++r) {
        const auto start = Clock::now();
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(60, 0);  // far longer than a normal request takes
        const auto res =
            r % 2 == 0 ? client.Get("/v11/get-user-info", {{"Authorization", "Bearer " + token}})
                       : client.Post("/v11/log", R"({"event":"desktop_active","platform":5})",
                                     "application/json");
        std::lock_guard lock(mutex);
        ++out.sent;
        if (res && res->status == 200) {
          ++out.answered;
          out.ms.push_back(seconds_since(start) * 1000);
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  std::sort(out.ms.begin(), out.ms.end());
  return out;
}

void slow_and_normal_clients(const Service& service) {
  std::printf("\n[1] 200 slow connections (a header byte per second) + 50 normal clients\n");
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    const int fd = slow_connection(service.port);
    if (fd >= 0) slow.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string head = "POST /v11/log HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (std::size_t at = 0; !stop; ++at) {
      for (int fd : slow) send(fd, &head[std::min(at, head.size() - 1)], 1, MSG_NOSIGNAL);
      for (int i = 0; i < 10 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(2s);
  const std::string token = sign_up(service.port, "normal01");
  const Latency normal = normal_requests(service.port, token);
  stop = true;
  trickle.join();
  for (int fd : slow) close(fd);
  std::printf("  slow connections open: %zu; normal requests answered: %d of %d\n", slow.size(),
              normal.answered, normal.sent);
  normal.print();
  check(normal.answered == normal.sent, "every normal request answered");
}

void concurrent_conversions(const Service& service) {
  std::printf("\n[2] 30 concurrent Word conversions (three-page answer) from 3 users\n");
  std::vector<std::string> tokens;
  for (int u = 0; u < 3; ++u)
    tokens.push_back(sign_up(service.port, "converter0" + std::to_string(u)));
  const std::string body = json{{"answer", three_page_answer()}}.dump();
  std::mutex mutex;
  std::vector<std::vector<double>> waits(3);
  int ok = 0;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 30; ++i) {
    threads.emplace_back([&, i] {
      const int user = i % 3;
      const Answer a = post(service.port, "/v11/convert-to-word", body, tokens[user]);
      std::lock_guard lock(mutex);
      if (a.success)
        ++ok;
      else
        std::printf("  failed: %d %s\n", a.status, a.message.c_str());
      waits[user].push_back(a.seconds);
    });
  }
  for (auto& t : threads) t.join();
  std::printf("  succeeded: %d of 30 in %.1f s\n", ok, seconds_since(start));
  double slowest = 0;
  for (int u = 0; u < 3; ++u) {
    const double longest = *std::max_element(waits[u].begin(), waits[u].end());
    slowest = std::max(slowest, longest);
    std::printf("  user %d: its last answer after %.1f s\n", u + 1, longest);
  }
  std::printf("  slowest user's wait: %.1f s\n", slowest);
  check(ok == 30, "all 30 conversions succeed");
}

void abusive_inputs(Service& service, std::size_t delimiter_bytes) {
  std::printf("\n[3] Abusive inputs\n");
  const double before = service.memory_mb("VmRSS");
  const std::string token = sign_up(service.port, "abuser01");
  {
    // Four unauthenticated 16 MB deeply nested bodies on sign-up.
    const std::string deep = std::string(8u << 20, '[') + std::string(8u << 20, ']');
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    const auto start = Clock::now();
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&] {
        if (post(service.port, "/v11/register", deep, {}).status == 413) ++refused;
      });
    }
    for (auto& t : threads) t.join();
    std::printf("  4 x 16 MB nested sign-up bodies: %d answered 413 in %.2f s\n", refused.load(),
                seconds_since(start));
    check(refused == 4, "the nested bodies are refused");
  }
  {
    std::string table = "# 表\n\n";
    for (int c = 0; c < 5000; ++c) table += "|h";
    table += "|\n";
    for (int c = 0; c < 5000; ++c) table += "|-";
    table += "|\n";
    for (int r = 0; r < 5000; ++r) table += "x\n";
    const Answer a =
        post(service.port, "/v11/convert-to-excel", json{{"answer", table}}.dump(), token);
    std::printf("  padded table (%zu KB, 5000 columns x 5000 lines) to Excel: %.3f s, \"%s\"\n",
                table.size() / 1024, a.seconds, a.message.c_str());
    check(!a.success, "the padded table is refused");
  }
  {
    std::string cells = "| 说明 | 值 |\n|---|---|\n| " + std::string(40000, 'z') + " | 1 |\n";
    const Answer a =
        post(service.port, "/v11/convert-to-excel", json{{"answer", cells}}.dump(), token);
    std::printf("  40,000-character cell to Excel: %s, \"%s\"\n",
                a.success ? "converted" : "refused", a.message.c_str());
    check(a.success && a.message.find("截断") != std::string::npos, "the cut cell is reported");
  }
  {
    std::string delimiters;
    while (delimiters.size() < delimiter_bytes) delimiters += "\\(x \\[y 数据 ";
    const Answer a =
        post(service.port, "/v11/convert-to-md", json{{"answer", delimiters}}.dump(), token);
    std::printf("  %zu KB of unmatched \\( and \\[ to Markdown: %.2f s\n", delimiters.size() / 1024,
                a.seconds);
    check(a.success, "the delimiter answer converts");
  }
  {
    // Four 1.9 MB one-line answers from four users: each pandoc runs into its limits.
    std::vector<std::thread> threads;
    std::mutex mutex;
    const std::string body = json{{"answer", one_line_answer()}}.dump();
    std::vector<Answer> answers;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        const std::string t = sign_up(service.port, "heavy0" + std::to_string(i));
        const Answer a = post(service.port, "/v11/convert-to-word", body, t);
        std::lock_guard lock(mutex);
        answers.push_back(a);
      });
    }
    // Meanwhile another user's ordinary conversion.
    std::this_thread::sleep_for(2s);
    const Answer other = post(service.port, "/v11/convert-to-word",
                              json{{"answer", three_page_answer()}}.dump(), token);
    for (auto& t : threads) t.join();
    for (const auto& a : answers) {
      std::printf("  1.9 MB one-line answer to Word: %.1f s, %d \"%s\"\n", a.seconds, a.status,
                  a.message.c_str());
    }
    std::printf("  another user's Word conversion meanwhile: %.1f s, %s\n", other.seconds,
                other.success ? "converted" : other.message.c_str());
    check(other.success, "another user's conversion succeeds meanwhile");
  }
  {
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    const auto start = Clock::now();
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&] {
        if (post(service.port, "/v11/login",
                 json{{"username", "abuser01"}, {"password", "secret123"}}.dump(), {})
                .status > 0) {
          ++answered;
        }
      });
    }
    for (auto& t : threads) t.join();
    std::printf("  16 parallel sign-ins: %d answered in %.2f s\n", answered.load(),
                seconds_since(start));
  }
  const double peak = service.memory_mb("VmHWM");
  std::this_thread::sleep_for(5s);
  const double settled = service.memory_mb("VmRSS");
  std::printf("  service memory: %.0f MB before, peak %.0f MB, settled %.0f MB (5 s after)\n",
              before, peak, settled);
}

// One request over a connection of its own from `source`; the status and the whole answer.
std::pair<int, std::string> raw_request(int port, const std::string& source,
                                        const std::string& request) {
  const int fd = slow_connection(port, source);
  if (fd < 0) return {0, {}};
  timeval wait{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[16384];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  close(fd);
  const int status = answer.starts_with("HTTP/1.1 ") ? std::atoi(answer.c_str() + 9) : 0;
  return {status, answer};
}

std::string json_post(const std::string& path, const std::string& body) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

void slow_bodies(const Service& service) {
  std::printf(
      "\n[4] Slow bodies: one account's 64 connections trickling 8 MB bodies (a byte every"
      " 2 s), 16 anonymous chunked bodies and 16 expect-continue heads + 50 normal clients\n");
  const std::string token = sign_up(service.port, "trickler01");
  std::vector<int> slow;
  auto open_with = [&](const std::string& start) {
    const int fd = slow_connection(service.port);
    if (fd < 0) return;
    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    slow.push_back(fd);
  };
  const std::string auth = "Authorization: Bearer " + token + "\r\n";
  for (int i = 0; i < 64; ++i) {
    open_with("POST /v11/convert-to-md HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
              "Content-Type: application/json\r\nContent-Length: 8000000\r\n\r\n{");
  }
  for (int i = 0; i < 16; ++i) {
    open_with(
        "POST /v11/log HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: application/json\r\n\r\n4000\r\n{");
  }
  for (int i = 0; i < 16; ++i) {
    open_with("POST /v11/convert-to-md HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
              "Expect: 100-continue\r\nContent-Type: application/json\r\nContent-Length: "
              "8000000\r\n\r\n");
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (int fd : slow) send(fd, "\"", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(2s);
  const Latency normal = normal_requests(service.port, sign_up(service.port, "normal02"));
  stop = true;
  trickle.join();
  int refused = 0;
  for (int fd : slow) {
    char buffer[512];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0 && std::string_view(buffer, n).find(" 429 ") != std::string_view::npos) ++refused;
    close(fd);
  }
  std::printf("  slow connections: %zu opened, %d of them refused as over the account's share\n",
              slow.size(), refused);
  normal.print();
  check(normal.answered == normal.sent, "every normal request answered beside slow bodies");
}

void sign_in_and_sign_up(const Service& service) {
  std::printf(
      "\n[5] Sign-in: wrong passwords for one name from 30 addresses while its owner signs"
      " in from another; 100 parallel sign-ups from one address\n");
  sign_up(service.port, "owner0001");
  std::atomic<bool> stop{false};
  std::atomic<int> guesses{0};
  std::thread attacker([&] {
    const std::string wrong =
        json_post("/v11/login", json{{"username", "owner0001"}, {"password", "wrong-pw"}}.dump());
    for (int i = 0; !stop; ++i) {
      raw_request(service.port, "127.0.1." + std::to_string(1 + i % 30), wrong);
      ++guesses;
    }
  });
  const std::string right =
      json_post("/v11/login", json{{"username", "owner0001"}, {"password", "secret123"}}.dump());
  int owner_in = 0;
  int owner_held = 0;
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(2s);
    const auto [status, answer] = raw_request(service.port, "127.0.2.1", right);
    if (status == 200 && answer.find("登录成功") != std::string::npos) ++owner_in;
    if (status == 429) ++owner_held;
  }
  stop = true;
  attacker.join();
  std::printf("  %d wrong guesses in 20 s; the owner signed in %d of 10 times, held %d times\n",
              guesses.load(), owner_in, owner_held);
  check(owner_in == 10, "the owner signs in from elsewhere");

  std::atomic<int> created{0};
  std::atomic<int> refused{0};
  Latency normal;
  const std::string reader = sign_up(service.port, "normal03");
  const auto start = Clock::now();
  std::thread normal_clients([&] { normal = normal_requests(service.port, reader); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 100; ++i) {
    threads.emplace_back([&, i] {
      const auto [status, answer] = raw_request(
          service.port, "127.0.3.1",
          json_post("/v11/register",
                    json{{"username", "junk" + std::to_string(1000 + i)}, {"password", "secret123"}}
                        .dump()));
      if (status == 200 && answer.find("注册成功") != std::string::npos) ++created;
      if (status == 429) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  normal_clients.join();
  std::printf("  100 parallel sign-ups from one address: %d accounts made, %d refused, %.1f s\n",
              created.load(), refused.load(), seconds_since(start));
  normal.print();
  check(normal.answered == normal.sent, "every normal request answered beside sign-ups");
}

// A share platform of our own on loopback whose pages never finish (their script loops), and a
// page whose script tries to reach loopback ports.
class SharePages {
 public:
  SharePages() {
    server_.Get("/s/busy", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>x</title><script>for(;;){}</script>", "text/html");
    });
    server_.Get("/s/escape", [](const httplib::Request& req, httplib::Response& res) {
      const std::string udp = req.get_param_value("udp");
      res.set_content(
          "<!doctype html><meta charset=utf-8><div id=app></div><script>"
          "const pc = new RTCPeerConnection({iceServers: [{urls: 'stun:127.0.0.1:" +
              udp +
              "'}]});"
              "pc.createDataChannel('x'); pc.createOffer().then((o) => pc.setLocalDescription(o));"
              "new WebSocket('ws://127.0.0.1:" +
              udp +
              "/');"
              "setTimeout(() => { app.innerHTML = '<section "
              "data-message-author-role=user>问</section>"
              "<section data-message-author-role=assistant>答</section>'; }, 3000);</script>",
          "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SharePages() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

void anonymous_extraction(const Service& service, const SharePages& pages) {
  std::printf(
      "\n[6] 70 concurrent anonymous share extractions of a page that never finishes +"
      " another user's PDF + 50 normal clients\n");
  const std::string link = "http://abuse.share.test:" + std::to_string(pages.port()) + "/s/busy";
  std::vector<std::thread> threads;
  std::atomic<int> refused_at_once{0};
  for (int i = 0; i < 70; ++i) {
    threads.emplace_back([&] {
      const Answer a = post(service.port, "/v11/extract-url", json{{"url", link}}.dump(), {});
      if (a.seconds < 1) ++refused_at_once;
    });
  }
  std::this_thread::sleep_for(1s);
  const std::string token = sign_up(service.port, "printer01");
  Latency normal;
  std::thread normal_clients([&] { normal = normal_requests(service.port, token); });
  const Answer pdf = post(service.port, "/v11/convert-to-pdf",
                          json{{"answer", three_page_answer()}}.dump(), token);
  normal_clients.join();
  for (auto& t : threads) t.join();
  std::printf("  extractions answered at once (over the limits): %d of 70\n",
              refused_at_once.load());
  std::printf("  another user's PDF meanwhile: %.1f s, %s\n", pdf.seconds,
              pdf.success ? "converted" : pdf.message.c_str());
  normal.print();
  check(pdf.success, "another user's PDF succeeds beside the extractions");
  check(normal.answered == normal.sent, "every normal request answered beside extractions");
}

void nothing_leaves_the_browser(const Service& service, const SharePages& pages) {
  std::printf("\n[7] A share page's STUN request and WebSocket to a loopback port\n");
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string link = "http://abuse.share.test:" + std::to_string(pages.port()) +
                           "/s/escape?udp=" + std::to_string(ntohs(address.sin_port));
  const Answer a = post(service.port, "/v11/extract-url", json{{"url", link}}.dump(), {});
  int datagrams = 0;
  char buffer[2048];
  while (recv(udp, buffer, sizeof buffer, 0) > 0) ++datagrams;
  close(udp);
  std::printf("  extraction: %s; datagrams that reached the port: %d\n",
              a.success ? "read" : a.message.c_str(), datagrams);
  check(datagrams == 0, "nothing leaves the browser");
}

// The resident memory of every process below the service (its browser), summed, in MB.
double browser_memory_mb(pid_t service) {
  std::vector<std::pair<pid_t, pid_t>> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> below{service};
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == below[i]) below.push_back(pid);
    }
  }
  double total = 0;
  for (std::size_t i = 1; i < below.size(); ++i) {
    std::ifstream status("/proc/" + std::to_string(below[i]) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmRSS:")) total += std::stod(line.substr(6)) / 1024.0;
    }
  }
  return total;
}

// Runs a conversion while sampling the browser's memory; its answer and the peak.
std::pair<Answer, double> with_browser_peak(const Service& service, const std::string& path,
                                            const std::string& answer, const std::string& token) {
  std::atomic<bool> done{false};
  double peak = 0;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, browser_memory_mb(service.pid));
      std::this_thread::sleep_for(100ms);
    }
  });
  const Answer a = post(service.port, path, json{{"answer", answer}}.dump(), token);
  done = true;
  sampler.join();
  return {a, peak};
}

void work_outside_limits(const Service& service) {
  std::printf("\n[8] Work that must stay inside the limits, and the browser's memory\n");
  const std::string token = sign_up(service.port, "limits001");
  {
    std::string diagrams = "# 图\n\n";
    for (int i = 0; i < 30; ++i) {
      diagrams += "```mermaid\ngraph TD\n  A" + std::to_string(i) +
                  "[开始] --> B{判断}\n  B -->|是| C[结束]\n```\n\n";
    }
    const Answer a =
        post(service.port, "/v11/convert-to-word", json{{"answer", diagrams}}.dump(), token);
    std::printf("  Word with 30 Mermaid diagrams: %.1f s, \"%s\"\n", a.seconds, a.message.c_str());
  }
  {
    std::string math;
    while (math.size() < 2'000'000) math += "a \\( b ";
    const auto [a, peak] = with_browser_peak(service, "/v11/convert-to-pdf", math, token);
    std::printf("  2 MB line of unclosed \\( to PDF: %.1f s, \"%s\" (browser peak %.0f MB)\n",
                a.seconds, a.message.c_str(), peak);
  }
  {
    std::string rows = "# 表\n\n| a |\n|---|\n";
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 50'000; ++c) rows += "|x";
      rows += "|\n";
    }
    const Answer a =
        post(service.port, "/v11/convert-to-excel", json{{"answer", rows}}.dump(), token);
    std::printf("  Excel, 3 rows of 50,000 cells: %.1f s, %s \"%s\"\n", a.seconds,
                a.success ? "converted" : "refused", a.message.c_str());
    check(a.success, "the long rows convert");
  }
  {
    std::string prose = "# 长文\n\n";
    while (prose.size() < 1'800'000) prose += "这是一段很长的正文，用来测试图片的大小。\n\n";
    const auto [a, peak] = with_browser_peak(service, "/v11/convert-to-image", prose, token);
    std::printf("  PNG of 1.8 MB of prose: %.1f s, %s \"%s\"; browser peak %.0f MB\n", a.seconds,
                a.success ? "made" : "refused", a.message.c_str(), peak);
  }
  {
    std::string table = "# 表\n\n| 甲 | 乙 | 丙 |\n|---|---|---|\n";
    while (table.size() < 1'900'000) table += "| 数据一 | 数据二 | 12345 |\n";
    const auto [a, peak] = with_browser_peak(service, "/v11/convert-to-pdf", table, token);
    std::printf("  PDF of a 1.9 MB table: %.1f s, %s \"%s\"; browser peak %.0f MB\n", a.seconds,
                a.success ? "made" : "refused", a.message.c_str(), peak);
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string timeout = "20";
  std::string executable = QUORV_SERVICE_EXECUTABLE;
  bool legacy = false;
  std::size_t delimiter_bytes = 2'000'000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--legacy") legacy = true;
    if (i + 1 < argc && arg == "--converter-timeout") timeout = argv[i + 1];
    if (i + 1 < argc && arg == "--service") executable = argv[i + 1];
    if (i + 1 < argc && arg == "--delimiter-bytes") delimiter_bytes = std::stoul(argv[i + 1]);
  }
  // A share platform of our own on loopback for the share-link runs.
  const SharePages pages;
  const fs::path platforms =
      fs::temp_directory_path() / ("quorv-abuse-platforms-" + std::to_string(getpid()) + ".json");
  std::ofstream(platforms)
      << R"({"platforms":[{"host":"abuse.share.test","platform":"abuse","name":"Abuse"}]})";
  std::vector<std::string> extra{"--share-platforms", platforms.string(), "--share-allow-private",
                                 "--share-resolve", "abuse.share.test=127.0.0.1"};
  if (!legacy) extra.insert(extra.end(), {"--converter-timeout", timeout});
  Service service(executable, extra);
  fs::remove(platforms);
  if (service.port == 0) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  std::printf("%s, pid %d, converter timeout %s s\n", executable.c_str(), service.pid,
              legacy ? "its own" : timeout.c_str());
  slow_and_normal_clients(service);
  concurrent_conversions(service);
  abusive_inputs(service, delimiter_bytes);
  slow_bodies(service);
  sign_in_and_sign_up(service);
  anonymous_extraction(service, pages);
  nothing_leaves_the_browser(service, pages);
  work_outside_limits(service);
  std::printf("\n%s\n", failures == 0 ? "all checks passed" : "SOME CHECKS FAILED");
  return failures == 0 ? 0 : 1;
}
