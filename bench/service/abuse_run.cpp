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

// A connection that sends its request head one byte at a time.
int slow_connection(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
  std::mutex mutex;
  std::vector<double> latencies;
  int answered = 0;
  int sent = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < 50; ++c) {
    clients.emplace_back([&] {
      for (int r = 0; r < 4; ++r) {
        const auto start = Clock::now();
        httplib::Client client("127.0.0.1", service.port);
        client.set_read_timeout(20, 0);  // far longer than a normal request takes
        const auto res =
            r % 2 == 0 ? client.Get("/v11/get-user-info", {{"Authorization", "Bearer " + token}})
                       : client.Post("/v11/log", R"({"event":"desktop_active","platform":5})",
                                     "application/json");
        std::lock_guard lock(mutex);
        ++sent;
        if (res && res->status == 200) {
          ++answered;
          latencies.push_back(seconds_since(start) * 1000);
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  stop = true;
  trickle.join();
  for (int fd : slow) close(fd);
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies.empty() ? -1 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
  };
  std::printf("  slow connections open: %zu; normal requests answered: %d of %d\n", slow.size(),
              answered, sent);
  std::printf("  latency ms: median %.1f, p95 %.1f, max %.1f\n", at(0.5), at(0.95), at(1.0));
  check(answered == sent, "every normal request answered");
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
  Service service(executable, legacy ? std::vector<std::string>{}
                                     : std::vector<std::string>{"--converter-timeout", timeout});
  if (service.port == 0) {
    std::fprintf(stderr, "the service did not start\n");
    return 1;
  }
  std::printf("%s, pid %d, converter timeout %s s\n", executable.c_str(), service.pid,
              legacy ? "its own" : timeout.c_str());
  slow_and_normal_clients(service);
  concurrent_conversions(service);
  abusive_inputs(service, delimiter_bytes);
  std::printf("\n%s\n", failures == 0 ? "all checks passed" : "SOME CHECKS FAILED");
  return failures == 0 ? 0 : 1;
}
