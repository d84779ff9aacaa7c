#pragma once
// One service with one headless browser for every browser test (starting a browser costs a few
// seconds), and a loopback server with the share-page fixtures under made-up platform hosts.
#include <httplib.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_service.hpp"

namespace quorv::service::test {

// Serves service/tests/fixtures/share: "/s/<name>" is <name>.html, whatever the host; it records
// every request (host without port, and path).
class ShareFixtureServer {
 public:
  ShareFixtureServer();
  ~ShareFixtureServer();
  int port() const { return port_; }
  // The address of fixture `name` under the platform host "<platform>.share.test".
  std::string url(const std::string& platform, const std::string& path) const;
  std::vector<std::string> requests() const;  // "host path"
  bool requested(const std::string& host_or_path) const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

struct BrowserSuite {
  ShareFixtureServer fixtures;
  TempDir config;
  std::unique_ptr<TestService> service;
  Session user;
};

// The suite's service, started by the test program's environment.
BrowserSuite& browser_suite();

// A headless browser this test process started (its main process, a direct child), or -1.
pid_t browser_pid();

// Platforms with their own extractor; each also gets the fixture host "<id>.share.test".
inline const char* const kFixturePlatforms[] = {"deepseek", "doubao",   "kimi",   "yuanbao",
                                                "qwen",     "chatglm",  "wenxin", "ima",
                                                "quark",    "workbuddy"};

}  // namespace quorv::service::test
