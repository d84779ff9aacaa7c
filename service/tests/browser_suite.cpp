/*
 * Sets up one shared environment before any test runs. It starts a loopback fixture server and
 * writes a platforms file mapping each "<platform>.share.test" host to a platform. It then starts
 * one service that uses that file and pins every fixture host to 127.0.0.1. Tests reach all of
 * this through browser_suite(), which is valid only between the environment's SetUp and TearDown.
 * The fixture server answers from the fixture files, adds a 404 page and an 11 MiB page, and
 * records each request under a lock so tests can check what was fetched.
 */
#include "browser_suite.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "read_file.hpp"

namespace quorv::service::test {
namespace fs = std::filesystem;

namespace {

const fs::path kShareFixtures = fs::path(QUORV_SERVICE_TEST_FIXTURES) / "share";

// With no colon, find returns npos and substr keeps the whole host.
std::string host_without_port(const std::string& host) { return host.substr(0, host.find(':')); }

// Created in SetUp and deleted in TearDown. browser_suite() dereferences it, so it must not be
// called outside that span.
BrowserSuite* suite = nullptr;

class BrowserEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    suite = new BrowserSuite();
    json rows = json::array();
    std::vector<std::string> pins{"cdn.elsewhere.test=127.0.0.1"};
    for (const char* platform : kFixturePlatforms) {
      rows.push_back({{"host", std::string(platform) + ".share.test"},
                      {"platform", platform},
                      {"name", std::string("Fixture ") + platform}});
      pins.push_back(std::string(platform) + ".share.test=127.0.0.1");
    }
    // A platform without an extractor of its own reads through the generic one.
    rows.push_back({{"host", "someai.share.test"}, {"platform", "someai"}, {"name", "Some AI"}});
    pins.push_back("someai.share.test=127.0.0.1");
    // The temporary ofstream is destroyed at the end of its statement, so the file is flushed and
    // closed before the service reads it by path.
    const fs::path platforms = suite->config.path() / "platforms.json";
    std::ofstream(platforms) << json{{"platforms", rows}}.dump();
    // Private addresses are allowed and the hosts are pinned, so share fetches reach the loopback
    // fixture server. The allowance and the token life are large enough that no test runs into
    // them.
    suite->service = std::make_unique<TestService>([&](ServiceOptions& o) {
      o.share_platforms_file = platforms.string();
      o.share_allow_private = true;
      o.share_resolve = pins;
      o.share_timeout = 10;
      o.browser_jobs = 2;
      o.share_jobs = 2;
      o.daily_allowance = 100000;
      o.access_token_ttl = 24 * 3600;
    });
    suite->user = suite->service->sign_up("browser01");
  }
  void TearDown() override {
    delete suite;
    suite = nullptr;
  }
};

}  // namespace

BrowserSuite& browser_suite() { return *suite; }

pid_t browser_pid() {
  // The stat line reads "pid (comm) state ppid ...". The command is cut between the first '(' and
  // the last ')', because a command name may itself contain parentheses. State and parent follow
  // after ") ".
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string command = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Only a direct child matches. Processes that chromium starts in turn have chromium as their
    // parent and are not found.
    if (command == "chromium" && parent == getpid()) return std::stoi(name);
  }
  return -1;
}

ShareFixtureServer::ShareFixtureServer() {
  // One handler serves every path. The host is recorded without its port, so tests can match
  // "<platform>.share.test /path" whatever port was bound.
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string host = host_without_port(req.get_header_value("Host"));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(host + " " + req.path);
    }
    if (req.path == "/missing") {
      res.status = 404;
      res.set_content("<html><body>Not found</body></html>", "text/html; charset=utf-8");
      return;
    }
    if (req.path == "/huge") {
      res.set_content("<html><body><p>" + std::string(11u << 20, 'x') + "</p></body></html>",
                      "text/html; charset=utf-8");
      return;
    }
    fs::path file;
    std::string mime = "text/html; charset=utf-8";
    if (req.path.starts_with("/s/")) {
      const std::string name = req.path.substr(3);
      // Only names made of lowercase letters map to a fixture file. Anything with a dot or a slash
      // gets no file and ends in a 404.
      if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
        file = kShareFixtures / (name + ".html");
      }
    } else if (req.path == "/static/app.js") {
      file = kShareFixtures / "app.js";
      mime = "text/javascript; charset=utf-8";
    } else if (req.path == "/api/share/abc") {
      file = kShareFixtures / "share-api.json";
      mime = "application/json";
    }
    // When no file was chosen, or read_all yields nothing, the answer is a bare 404.
    const auto body = file.empty() ? std::nullopt : read_all(file);
    if (!body) {
      res.status = 404;
      return;
    }
    res.set_content(*body, mime);
  });
  // Binding to a free port first lets url() know the port before listening starts. The constructor
  // then waits until the server is running, so early requests are not refused.
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ShareFixtureServer::~ShareFixtureServer() {
  // stop() must come before join(), since listen_after_bind returns only after the server stops.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string ShareFixtureServer::url(const std::string& platform, const std::string& path) const {
  return "http://" + platform + ".share.test:" + std::to_string(port_) + path;
}

std::vector<std::string> ShareFixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ShareFixtureServer::requested(const std::string& part) const {
  std::lock_guard lock(mutex_);
  for (const auto& r : requests_) {
    if (r.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace quorv::service::test

// The environment is registered after InitGoogleTest. gtest then owns it and runs its SetUp before
// the first test.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new quorv::service::test::BrowserEnvironment());
  return RUN_ALL_TESTS();
}
