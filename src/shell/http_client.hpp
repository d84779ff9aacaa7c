#pragma once
// The program's one HTTP client (libcurl): a single exchange, never following a redirect, so that
// its callers (the pages' HTTP facility and the updater) check every address before any
// connection is made to it. Runs on the calling thread; a cancel from any thread ends it at once.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorv {

// Takes the body of a successful answer piece by piece as it arrives; false stops the transfer
// (it then fails), as when the file it writes to cannot take more.
using HttpBodySink = std::function<bool(std::string_view)>;

struct HttpExchange {
  std::string method = "GET";
  std::string url;
  // Header lines as libcurl takes them: "Name: value", "Name;" (sent with an empty value) and
  // "Name:" (leave out a header libcurl would add by itself).
  std::vector<std::string> header_lines;
  std::optional<std::string> body;  // POST without one sends an empty body
  std::string user_agent;
  long connect_timeout_ms = 30'000;
  long timeout_ms = 0;                // the whole exchange; 0: none
  bool give_up_when_stalled = false;  // under 1 byte/s for a minute
  bool decode_compressed = false;     // offer every encoding libcurl can decode, and decode it
  // The most bytes of body the answer may hold, counted after decoding (so a small compressed
  // body that inflates past it fails too); 0: no limit. Not applied to a body_sink.
  std::size_t max_body_bytes = 0;
  // When set, the body of a 2xx answer goes here instead of into HttpAnswer::body, and the bodies
  // of other answers (redirects, errors) are dropped: a download never holds the whole file.
  HttpBodySink body_sink;
};

struct HttpAnswer {
  long status = 0;
  std::string status_text;                                   // the reason phrase of the status line
  std::string url;                                           // the address that answered
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;
  std::string redirect_url;  // absolute; set only for a redirect status with a target
};

enum class HttpFailure { Cancelled, TimedOut, Failed };
struct HttpError {
  HttpFailure kind = HttpFailure::Failed;
  std::string text;  // libcurl's description (empty for a cancel)
};

// The cancel switch of one exchange, safe to pull from any thread, before or during the exchange.
class HttpCancel {
 public:
  void cancel();
  bool cancelled() const { return cancelled_; }

 private:
  friend std::variant<HttpAnswer, HttpError> run_http_exchange(const HttpExchange&, HttpCancel&);
  void attach(void* multi);

  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  void* multi_ = nullptr;  // the transfer's libcurl multi handle while it runs, to wake its wait
};

std::variant<HttpAnswer, HttpError> run_http_exchange(const HttpExchange& exchange,
                                                      HttpCancel& cancel);

// "404 Not Found": the status with its standard reason phrase.
std::string http_status_text(long status);

}  // namespace quorv
