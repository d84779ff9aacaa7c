// After a crash nothing lingers: converters die with the service, and files a crash left without
// a record are removed at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "heavy_answers.hpp"
#include "process_probe.hpp"
#include "server.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The service executable on free ports; its ports are read from its ready line.
struct RunningService {
  // Set to -1 once the test has killed and reaped the child itself, so the destructor does not
  // signal that id again.
  pid_t pid = -1;
  int port = 0;
  // The child's stdout goes into a pipe, and its first line must read "ready <port> <files port>".
  // If the pipe, the exec or that line fails, port stays 0, which the tests assert on.
  RunningService(const fs::path& data, const fs::path& pandoc) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(QUORV_SERVICE_EXECUTABLE, QUORV_SERVICE_EXECUTABLE, "--data-dir", data.c_str(),
            "--port", "0", "--files-port", "0", "--pandoc", pandoc.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves the child without running the parent's exit
      // handlers.
      _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[128] = {};
    int files_port = 0;
    if (fgets(line, sizeof line, stream) == nullptr ||
        std::sscanf(line, "ready %d %d", &port, &files_port) != 2) {
      port = 0;
    }
    fclose(stream);
  }
  ~RunningService() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A wrapper script appends each pandoc pid to a file before exec'ing the real pandoc, which tells
// the test which process is converting. After the service is SIGKILLed, that process must end
// within 20 seconds.
TEST(CrashCleanup, ConvertersDieWithAKilledService) {
  TempDir dir;
  const fs::path pids = dir.path() / "pids";
  const fs::path wrapper = dir.path() / "pandoc";
  {
    std::ofstream out(wrapper);
    out << "#!/bin/sh\necho $$ >> '" << pids.string() << "'\nexec pandoc \"$@\"\n";
  }
  fs::permissions(wrapper, fs::perms::owner_all);
  RunningService service(dir.path() / "data", wrapper);
  ASSERT_GT(service.port, 0);
  // The service runs pandoc once while starting, so removing the file leaves only the pids of
  // conversions.
  fs::remove(pids);  // the start-up run of pandoc

  httplib::Client client("127.0.0.1", service.port);
  const auto signed_up = client.Post(
      "/v11/register", R"({"username":"crash01","password":"secret123"})", "application/json");
  ASSERT_TRUE(signed_up);
  const std::string token = json::parse(signed_up->body)["data"]["access_token"];
  const std::string answer = one_line_answer();  // minutes of pandoc work
  std::thread converting([&] {
    httplib::Client c("127.0.0.1", service.port);
    c.set_read_timeout(120, 0);
    c.Post("/v11/convert-to-word", {{"Authorization", "Bearer " + token}},
           json{{"answer", answer}}.dump(), "application/json");
  });
  pid_t pandoc = 0;
  // Polls at most 600 times 50 ms, about 30 seconds, for the first recorded pid.
  for (int i = 0; i < 600 && pandoc == 0; ++i) {
    std::ifstream in(pids);
    in >> pandoc;
    if (pandoc == 0) std::this_thread::sleep_for(50ms);
  }
  // SIGKILL gives the service no chance to clean up, so whatever ends the converter must already
  // be in place before the kill.
  kill(service.pid, SIGKILL);
  waitpid(service.pid, nullptr, 0);
  // Cleared so the destructor does not kill and wait again.
  service.pid = -1;
  converting.join();
  ASSERT_NE(pandoc, 0) << "pandoc never started";
  EXPECT_TRUE(process_ends_within(pandoc, 20s)) << "pandoc outlived the service";
}

// The first service leaves one recorded file. The test then plants an unrecorded hex-named file
// and a .tmp file. On start, the second service must delete both and still serve the recorded
// file.
TEST(CrashCleanup, FilesWithoutARecordAreRemovedAtStart) {
  TempDir dir;
  ServiceOptions options;
  options.data_dir = (dir.path() / "data").string();
  options.port = 0;
  options.files_port = 0;
  ManualClock clock;
  std::string kept_url;
  {
    Service first(options, clock);
    ASSERT_EQ(first.start(), "");
    httplib::Client client("127.0.0.1", first.port());
    const auto signed_up = client.Post(
        "/v11/register", R"({"username":"crash02","password":"secret123"})", "application/json");
    const std::string token = json::parse(signed_up->body)["data"]["access_token"];
    const auto converted = client.Post("/v11/convert-to-md", {{"Authorization", "Bearer " + token}},
                                       R"({"answer":"# 留下的文档"})", "application/json");
    kept_url = json::parse(converted->body)["data"]["url"];
    first.stop();
  }
  const fs::path files = dir.path() / "data" / "files";
  std::ofstream(files / "0123456789abcdef0123456789abcdef") << "written, never recorded";
  std::ofstream(files / "half-written.tmp") << "x";

  Service second(options, clock);
  ASSERT_EQ(second.start(), "");
  EXPECT_FALSE(fs::exists(files / "0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(fs::exists(files / "half-written.tmp"));
  httplib::Client host("127.0.0.1", second.files_port());
  // kept_url is absolute. From "/f/" on it is the path on the new files host, whose port changed
  // with the restart.
  const auto kept = host.Get(kept_url.substr(kept_url.find("/f/")).c_str());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200);
  EXPECT_EQ(kept->body, "# 留下的文档");
}

}  // namespace
}  // namespace quorv::service::test
