#include "shell/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace quorv {
namespace {

// How long one wait for network activity may last before the loop looks again (a cancel wakes it
// at once; this only bounds the wait).
constexpr int kPollIntervalMs = 1000;
// libcurl's receive buffer for streamed bodies (its default is 16 KB).
constexpr long kStreamBufferBytes = 256 * 1024;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where a kept body goes, and how much of it may come.
struct KeptBody {
  std::string* body = nullptr;
  std::size_t max_bytes = 0;  // 0: no limit
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& target = *static_cast<KeptBody*>(user);
  const std::size_t piece = size * count;
  if (target.max_bytes != 0 && piece > target.max_bytes - target.body->size()) {
    target.too_large = true;
    return 0;  // ends the transfer before the piece is kept
  }
  target.body->append(data, piece);
  return piece;
}

std::string too_large_text(std::size_t max_bytes) {
  return "the response body is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MB";
}

// Where a streamed body goes: to the sink while the answer is a success, nowhere otherwise.
struct StreamedBody {
  CURL* easy = nullptr;
  const HttpBodySink* sink = nullptr;
};

size_t on_streamed_body(char* data, size_t size, size_t count, void* user) {
  const auto& target = *static_cast<StreamedBody*>(user);
  long status = 0;
  curl_easy_getinfo(target.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return size * count;
  // Anything short of the whole piece makes libcurl end the transfer with a write error.
  return (*target.sink)(std::string_view(data, size * count)) ? size * count : 0;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// Header lines of the answer. A status line starts a new header block (an interim 100 Continue
// answer comes before the real one), so only the last block is kept.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& answer = *static_cast<HttpAnswer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    answer.headers.clear();
    const auto space = line.find(' ');
    const auto second = space == std::string_view::npos ? space : line.find(' ', space + 1);
    answer.status_text =
        second == std::string_view::npos ? std::string() : std::string(trim(line.substr(second)));
    return line.size();
  }
  if ((line.starts_with(' ') || line.starts_with('\t')) && !answer.headers.empty()) {
    answer.headers.back().second += " " + std::string(trim(line));  // obsolete line folding
    return line.size();
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    answer.headers.emplace_back(lower_ascii(std::string(trim(line.substr(0, colon)))),
                                std::string(trim(line.substr(colon + 1))));
  }
  return line.size();
}

bool library_ready() {
  // Once per process; libcurl counts its users, so this never undoes another's set-up.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

void HttpCancel::cancel() {
  cancelled_ = true;
  std::lock_guard lock(mutex_);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void HttpCancel::attach(void* multi) {
  std::lock_guard lock(mutex_);
  multi_ = multi;
}

std::variant<HttpAnswer, HttpError> run_http_exchange(const HttpExchange& exchange,
                                                      HttpCancel& cancel) {
  if (!library_ready()) return HttpError{HttpFailure::Failed, "out of memory"};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return HttpError{HttpFailure::Failed, "out of memory"};
  CURL* e = easy.get();
  HttpAnswer answer;
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e, CURLOPT_URL, exchange.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by the caller, one checked hop at a time.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  if (exchange.decode_compressed) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, exchange.user_agent.c_str());
  if (exchange.timeout_ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, exchange.timeout_ms);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, exchange.connect_timeout_ms);
  if (exchange.give_up_when_stalled) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  }

  const std::string& method = exchange.method;
  if (method == "GET" && !exchange.body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (exchange.body || method == "POST") {
      // libcurl reads the body while the transfer runs: point it at storage that outlives it.
      const char* data = exchange.body ? exchange.body->data() : "";
      const auto size = static_cast<curl_off_t>(exchange.body ? exchange.body->size() : 0);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, size);
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
    }
  }

  curl_slist* raw_headers = nullptr;
  for (const auto& line : exchange.header_lines) {
    if (curl_slist* grown = curl_slist_append(raw_headers, line.c_str())) raw_headers = grown;
  }
  std::unique_ptr<curl_slist, ListDeleter> header_list(raw_headers);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());

  StreamedBody streamed{e, &exchange.body_sink};
  if (exchange.body_sink) {
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_streamed_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &streamed);
    // Larger pieces: fewer writes for a file of many megabytes.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kStreamBufferBytes);
  }
  KeptBody kept{&answer.body, exchange.body_sink ? 0 : exchange.max_body_bytes};
  if (!exchange.body_sink) {
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &kept);
    // An announced length past the limit fails before any of the body is read.
    if (kept.max_bytes != 0 && method != "HEAD") {
      curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kept.max_bytes));
    }
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &answer);

  curl_multi_add_handle(multi.get(), e);
  cancel.attach(multi.get());
  int running = 1;
  CURLMcode multi_code = CURLM_OK;
  while (!cancel.cancelled()) {
    multi_code = curl_multi_perform(multi.get(), &running);
    if (multi_code != CURLM_OK || running == 0 || cancel.cancelled()) break;
    multi_code = curl_multi_poll(multi.get(), nullptr, 0, kPollIntervalMs, nullptr);
    if (multi_code != CURLM_OK) break;
  }
  cancel.attach(nullptr);
  const bool cancelled = cancel.cancelled();
  CURLcode code = CURLE_OK;
  if (!cancelled && multi_code == CURLM_OK) {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg == CURLMSG_DONE) code = message->data.result;
    }
  }
  curl_multi_remove_handle(multi.get(), e);

  if (cancelled) return HttpError{HttpFailure::Cancelled, {}};
  if (multi_code != CURLM_OK)
    return HttpError{HttpFailure::Failed, curl_multi_strerror(multi_code)};
  if (kept.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return HttpError{HttpFailure::Failed, too_large_text(kept.max_bytes)};
  }
  if (code != CURLE_OK) {
    const auto kind =
        code == CURLE_OPERATION_TIMEDOUT ? HttpFailure::TimedOut : HttpFailure::Failed;
    return HttpError{kind, error_text[0] != '\0' ? error_text : curl_easy_strerror(code)};
  }

  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
  char* effective = nullptr;
  curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective);
  answer.url = effective != nullptr ? effective : exchange.url;
  char* location = nullptr;
  curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
  const long status = answer.status;
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (redirect && location != nullptr) answer.redirect_url = location;
  return answer;
}

std::string http_status_text(long status) {
  const char* reason = "";
  switch (status) {
    case 200:
      reason = "OK";
      break;
    case 204:
      reason = "No Content";
      break;
    case 301:
      reason = "Moved Permanently";
      break;
    case 302:
      reason = "Found";
      break;
    case 304:
      reason = "Not Modified";
      break;
    case 400:
      reason = "Bad Request";
      break;
    case 401:
      reason = "Unauthorized";
      break;
    case 403:
      reason = "Forbidden";
      break;
    case 404:
      reason = "Not Found";
      break;
    case 408:
      reason = "Request Timeout";
      break;
    case 410:
      reason = "Gone";
      break;
    case 429:
      reason = "Too Many Requests";
      break;
    case 500:
      reason = "Internal Server Error";
      break;
    case 502:
      reason = "Bad Gateway";
      break;
    case 503:
      reason = "Service Unavailable";
      break;
    case 504:
      reason = "Gateway Timeout";
      break;
    default:
      break;
  }
  std::string text = std::to_string(status);
  if (reason[0] != '\0') text += std::string(" ") + reason;
  return text;
}

}  // namespace quorv
