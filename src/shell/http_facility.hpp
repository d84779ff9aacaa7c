#pragma once
// HTTP requests for the pages (libcurl), run off the main thread and limited to the UrlScope. A
// redirect is followed only to an allowed address.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/http_client.hpp"
#include "shell/url_scope.hpp"

namespace quorv {

class CommandRegistry;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  long timeout_ms =
      0;  // for the whole request, redirects included; 0: none beyond the connect timeout
};

struct HttpResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  std::vector<std::pair<std::string, std::string>>
      headers;  // names in lower case, in arrival order
  std::string body;
};

// Texts a request fails with besides the scope refusal (url_not_allowed_text).
inline constexpr std::string_view kRequestCancelledText = "request cancelled";
inline constexpr std::string_view kRequestTimedOutText = "request timed out";
inline constexpr std::string_view kTooManyRedirectsText = "too many redirects";

class HttpFacility {
 public:
  static constexpr std::size_t kDefaultWorkers = 4;
  static constexpr int kMaxRedirects = 5;
  // The largest body an answer may bring into the host (and on to the page), after decoding:
  // every answer the pages fetch is far smaller; files go through download_to_folder.
  static constexpr std::size_t kMaxBodyBytes = 32 * 1024 * 1024;

  // At most `max_workers` requests run at once; later ones wait their turn.
  explicit HttpFacility(UrlScope scope, std::size_t max_workers = kDefaultWorkers);
  ~HttpFacility();
  HttpFacility(const HttpFacility&) = delete;
  HttpFacility& operator=(const HttpFacility&) = delete;

  // Runs on a worker thread; `done` is called exactly once, on that thread (or at once on this
  // thread when the id is already in use). Request ids are the caller's and are only unique per
  // `owner` (each window counts its own), so both name a request.
  void fetch(const std::string& owner, std::int64_t request_id, HttpRequest request,
             std::function<void(Result<HttpResponse>)> done);
  // Stops a request that is waiting or in flight; its fetch answers kRequestCancelledText. An
  // unknown id is ignored: the request has already answered.
  void cancel(const std::string& owner, std::int64_t request_id);

  // Blocking form for host code that is already off the main thread (the updater).
  Result<HttpResponse> perform(const HttpRequest& request);
  // Blocking form that hands the body of the final 2xx answer to `sink` as it arrives
  // (HttpResponse::body stays empty), with the same address, redirect and header rules. `cancel`
  // stops it from any thread.
  Result<HttpResponse> perform_streamed(const HttpRequest& request, const HttpBodySink& sink,
                                        HttpCancel& cancel);

  const UrlScope& scope() const { return scope_; }

 private:
  struct State;
  UrlScope scope_;
  std::shared_ptr<State> state_;
};

void register_http_commands(CommandRegistry& commands, HttpFacility& http);

}  // namespace quorv
