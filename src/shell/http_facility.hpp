#pragma once
// HTTP requests for the pages (libcurl), run off the main thread and limited to the UrlScope. A
// redirect is followed only to an allowed address.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "shell/json.hpp"
#include "shell/url_scope.hpp"

namespace quorv {

class CommandRegistry;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  long timeout_ms = 0;  // 0: none beyond the connect timeout
};

struct HttpResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class HttpFacility {
 public:
  explicit HttpFacility(UrlScope scope);
  ~HttpFacility();

  // Runs on a worker thread; `done` is called once, on that thread.
  void fetch(std::int64_t request_id, HttpRequest request,
             std::function<void(Result<HttpResponse>)> done);
  // Stops a request in flight; its fetch answers "request cancelled".
  void cancel(std::int64_t request_id);

  // Blocking form for host code that is already off the main thread (the updater).
  Result<HttpResponse> perform(const HttpRequest& request);

  const UrlScope& scope() const { return scope_; }

 private:
  struct State;
  UrlScope scope_;
  std::shared_ptr<State> state_;
};

void register_http_commands(CommandRegistry& commands, HttpFacility& http);

}  // namespace quorv
