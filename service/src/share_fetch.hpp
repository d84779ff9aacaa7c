#pragma once
// The only way a share page reaches the network: every request the page makes is handed to the
// service, which fetches it here only when it goes to one of the platform's hosts, connects only
// to public addresses (checked on the connection itself, after resolving), follows no redirect on
// its own (the page's next request is checked again), and keeps within the page's budget of
// requests, bytes and time.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "share_address.hpp"

namespace quorv::service {

struct FetchBudget {
  std::chrono::steady_clock::time_point deadline;
  std::size_t max_requests = 200;
  std::size_t max_response_bytes = 10u << 20;
  std::size_t max_total_bytes = 24u << 20;
  std::atomic<std::size_t> requests{0};
  std::atomic<std::size_t> bytes{0};
  std::atomic<bool> exceeded{false};   // a limit of requests or bytes was hit
  std::atomic<bool> cancelled{false};  // the page is done with; running fetches stop
};

struct FetchRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct FetchResponse {
  bool ok = false;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string error;  // for the log, when not ok
};

class ShareFetcher {
 public:
  ShareFetcher(std::set<std::string> hosts, SharePolicy policy)
      : hosts_(std::move(hosts)), policy_(std::move(policy)) {}

  // Whether the page may ask for this address at all (scheme, host, port).
  bool allowed(const std::string& url) const;
  FetchResponse fetch(const FetchRequest& request, FetchBudget& budget) const;

 private:
  std::set<std::string> hosts_;
  SharePolicy policy_;
};

// Starts libcurl once for the whole process.
void init_share_fetching();

}  // namespace quorv::service
