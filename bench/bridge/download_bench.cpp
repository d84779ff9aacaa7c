// A produced file of 20 MB downloaded into the user's folder by the host (download_to_folder,
// called through the command table as a page calls it) against the plain download of the same file
// by curl into a file, both from one loopback server in a child process (its memory is not ours).
// Memory is the host's peak resident size during the command above its size before, as a multiple
// of the file's size; the host's former way (the whole body answered to the page by http.fetch) is
// shown beside it.
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/download_command.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/thread_pool.hpp"
#include "shell/command_registry.hpp"
#include "shell/http_facility.hpp"
#include "shell/log.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileSize = 20u << 20;
constexpr int kRuns = 7;
constexpr std::size_t kServeChunk = 256 * 1024;

std::string sample_bytes() {
  std::string bytes(kFileSize, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

// The file host: a child process that streams the file from memory; answers with its port.
struct ServerProcess {
  pid_t pid = -1;
  int port = 0;
};

ServerProcess start_server(const std::string& file) {
  int ports[2];
  if (pipe(ports) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ports[0]);
    httplib::Server server;
    server.Get("/files/report.docx", [&file](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          file.size(), "application/octet-stream",
          [&file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(file.data() + offset, std::min(length, kServeChunk));
          });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    close(ports[1]);
    server.listen_after_bind();
    _exit(0);
  }
  close(ports[1]);
  ServerProcess server{pid, 0};
  if (read(ports[0], &server.port, sizeof server.port) != sizeof server.port) std::abort();
  close(ports[0]);
  return server;
}

// The resident size, in bytes, from /proc/self/statm (its second field counts pages).
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

struct Run {
  double seconds = 0;
  double peak_growth_bytes = 0;
};

// The peak is sampled every half millisecond by a thread of its own while the work runs: the
// kernel's own high-water mark is not kept up to date when memory is handed back.
Run measure(const std::function<void()>& work) {
  malloc_trim(0);
  const long before = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<long> peak{before};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), resident_bytes());
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  const auto start = Clock::now();
  work();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();
  return {seconds, static_cast<double>(std::max(peak.load(), resident_bytes()) - before)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

Result<Json> call(const CommandRegistry& commands, const std::string& name, Json args) {
  std::promise<Result<Json>> answer;
  commands.dispatch(name, Args(name, std::move(args)), CallContext{"convert-panel"},
                    [&answer](Result<Json> result) { answer.set_value(std::move(result)); });
  return answer.get_future().get();
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code ec;
  return fs::file_size(path, ec);
}

}  // namespace
}  // namespace quorv

int main() {
  using namespace quorv;
  // Large blocks are mapped and unmapped, and freed memory is given back, at fixed thresholds:
  // otherwise memory the last run freed stays resident and hides what the next one needs.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024);
  const std::string file = sample_bytes();
  const ServerProcess server = start_server(file);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
  const std::string url = origin + "/files/report.docx";

  const fs::path root =
      fs::temp_directory_path() / ("quorv-download-bench-" + std::to_string(getpid()));
  fs::create_directories(root);
  fake::FakeFolders folders(root);
  StderrLog log;
  DownloadFolders chosen(root / "host" / "download-folders.json", log);
  ThreadPool tasks;
  HttpFacility http(UrlScope({origin}, true));
  CommandRegistry commands(PermissionSet::built_in());
  register_download_command(commands, tasks, http, folders, chosen);
  register_http_commands(commands, http);
  const fs::path downloads = root / "downloads";

  // One of each first: connections, page cache and the pool's threads warmed up.
  std::vector<double> curl_s, command_s, fetch_s, command_mem, fetch_mem;
  bool ok = true;
  for (int run = -1; run < kRuns; ++run) {
    const fs::path curl_target = root / "curl.out";
    const std::string curl = "curl -s -o '" + curl_target.string() + "' '" + url + "'";
    const Run by_curl = measure([&] { ok &= std::system(curl.c_str()) == 0; });
    ok &= size_of(curl_target) == kFileSize;
    fs::remove(curl_target);

    std::string saved_path;
    const Run by_command = measure([&] {
      auto saved = call(commands, "download_to_folder",
                        {{"url", url}, {"fileName", "report.docx"}, {"downloadDir", nullptr}});
      if (!saved) {
        std::fprintf(stderr, "download_to_folder failed: %s\n", saved.error().c_str());
        ok = false;
        return;
      }
      saved_path = saved.value()["path"].get<std::string>();
    });
    ok &= size_of(saved_path) == kFileSize;
    fs::remove_all(downloads);

    const Run by_fetch = measure([&] {
      auto answer =
          call(commands, "http.fetch",
               {{"requestId", 1}, {"method", "GET"}, {"url", url}, {"headers", Json::array()}});
      ok &= answer && answer.value()["status"] == 200;
    });
    if (run < 0) continue;
    curl_s.push_back(by_curl.seconds);
    command_s.push_back(by_command.seconds);
    fetch_s.push_back(by_fetch.seconds);
    command_mem.push_back(by_command.peak_growth_bytes);
    fetch_mem.push_back(by_fetch.peak_growth_bytes);
  }
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  tasks.stop();
  fs::remove_all(root);
  if (!ok) {
    std::fprintf(stderr, "a download failed or was cut short\n");
    return 1;
  }

  const double mb = static_cast<double>(kFileSize) / (1 << 20);
  const double baseline = median(curl_s);
  std::printf("%.0f MB file over loopback, median of %d runs\n", mb, kRuns);
  std::printf("  curl to a file (baseline)            %8.1f ms\n", baseline * 1e3);
  std::printf("  download_to_folder                   %8.1f ms  = %.2f x baseline (goal < 1.5)\n",
              median(command_s) * 1e3, median(command_s) / baseline);
  std::printf("  http.fetch answer (former host part) %8.1f ms  = %.2f x baseline\n",
              median(fetch_s) * 1e3, median(fetch_s) / baseline);
  std::printf(
      "host peak memory growth, as a multiple of the file's size (baseline: the file, %.0f MB)\n",
      mb);
  std::printf("  download_to_folder                   %8.2f MB  = %.3f x file (goal < 1)\n",
              median(command_mem) / (1 << 20), median(command_mem) / kFileSize);
  std::printf("  http.fetch answer (former host part) %8.2f MB  = %.3f x file\n",
              median(fetch_mem) / (1 << 20), median(fetch_mem) / kFileSize);
  return 0;
}
