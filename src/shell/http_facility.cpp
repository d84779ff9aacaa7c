/*
 * Carries out the pages' HTTP requests. Each request is checked first: the method must be a token,
 * header names must be tokens, header values may not hold line breaks or NUL, and no Host header
 * is allowed. Every address, the first and each redirect target, must then pass the URL scope
 * before a hop runs through run_http_exchange, and redirects rewrite the request as browsers do.
 * Asynchronous fetches go to a pool of worker threads sharing one mutex-guarded queue and a table
 * of in-flight cancel tokens keyed by window label and request id. perform and perform_streamed
 * take the same path on the calling thread.
 */
#include "shell/http_facility.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "quorv/app_config.hpp"
#include "shell/bytes.hpp"
#include "shell/command_registry.hpp"
#include "shell/http_client.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace {

using Clock = std::chrono::steady_clock;
// Caps the connect phase; a request deadline can shorten it further in run_hop.
constexpr long kConnectTimeoutMs = 30'000;

// ---- Request checks shared by the command and the blocking form -------------------------------

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // The other characters an HTTP token may hold. Anything else fails, including space, colon and
  // bytes above 127.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  // An empty string is never a token, so an empty method or header name is refused.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

std::optional<std::string> method_problem(std::string_view method) {
  if (!is_token(method)) return "\"" + std::string(method) + "\" is not an HTTP method";
  return std::nullopt;
}

// ASCII only, so names compare the same whatever the locale.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive comparison, as HTTP header names need: "content-type" matches "Content-Type".
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower_ascii(x) == lower_ascii(y);
         });
}

// A line break in a header would let a page write headers (or a second request) of its own; a
// Host header would send the request to one server in the name of another.
std::optional<std::string> header_problem(std::string_view name, std::string_view value) {
  if (!is_token(name)) return "\"" + shortened(name, 100) + "\" is not an HTTP header name";
  if (same_name(name, "Host")) return "the Host header is set by the host, not by pages";
  // The explicit length 3 keeps the NUL inside the set; a plain literal would end at it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    return "the value of header \"" + std::string(name) + "\" contains a line break or NUL";
  }
  return std::nullopt;
}

Status validate_request(const HttpRequest& request) {
  if (auto problem = method_problem(request.method)) return fail("invalid request: " + *problem);
  for (const auto& [name, value] : request.headers) {
    if (auto problem = header_problem(name, value)) return fail("invalid request: " + *problem);
  }
  return success();
}

bool has_header(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [name](const auto& header) { return same_name(header.first, name); });
}

// Removes every header whose name matches any of the given names, whatever its case; repeated
// headers all go.
void remove_headers(HttpRequest& request, std::initializer_list<std::string_view> names) {
  std::erase_if(request.headers, [names](const auto& header) {
    return std::any_of(names.begin(), names.end(),
                       [&header](std::string_view name) { return same_name(header.first, name); });
  });
}

// ---- One transfer ------------------------------------------------------------------------------

// One exchange of a request: the page's headers, without libcurl's own defaults that a page did
// not ask for (no 100-continue round trip, no form content type on bodies that are not forms).
Result<HttpResponse> run_hop(const std::string& url, const HttpRequest& request,
                             std::optional<Clock::time_point> deadline, HttpCancel& cancel,
                             const HttpBodySink& sink, std::string& redirect_url) {
  HttpExchange exchange;
  exchange.body_sink = sink;
  exchange.method = request.method;
  exchange.url = url;
  exchange.body = request.body;
  exchange.decode_compressed = true;
  // With a sink set this limit does not apply, so streamed downloads have no size cap here.
  exchange.max_body_bytes = HttpFacility::kMaxBodyBytes;
  exchange.user_agent = std::string(config::kProductName) + "/" + std::string(config::kVersion);
  exchange.connect_timeout_ms = kConnectTimeoutMs;
  if (deadline) {
    // Each hop gets what is left of the one request deadline. With a 5000 ms timeout and 3200 ms
    // spent on the first hop, the redirect hop gets 1800 ms in all and at most 1800 ms to connect.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // A deadline already passed fails as a timeout, without connecting.
    if (left <= 0) return fail(std::string(kRequestTimedOutText));
    exchange.timeout_ms = static_cast<long>(left);
    exchange.connect_timeout_ms = std::min(kConnectTimeoutMs, static_cast<long>(left));
  }
  for (const auto& [name, value] : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    exchange.header_lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // A bare "Expect:" stops libcurl from adding its own 100-continue header; an Expect header set
  // by the page is kept as given.
  if (!has_header(request, "Expect")) exchange.header_lines.push_back("Expect:");
  // In the same way, a body with no page-given type goes out with no Content-Type rather than
  // libcurl's form type.
  if (request.body && !has_header(request, "Content-Type")) {
    exchange.header_lines.push_back("Content-Type:");
  }

  auto outcome = run_http_exchange(exchange, cancel);
  if (auto* error = std::get_if<HttpError>(&outcome)) {
    switch (error->kind) {
      case HttpFailure::Cancelled:
        return fail(std::string(kRequestCancelledText));
      case HttpFailure::TimedOut:
        return fail(std::string(kRequestTimedOutText));
      case HttpFailure::Failed:
        break;
    }
    return fail("http request failed: " + error->text);
  }
  auto& answer = std::get<HttpAnswer>(outcome);
  // Handed back separately; it is empty unless the answer is a redirect with a target, which is
  // what ends the loop in run_request.
  redirect_url = std::move(answer.redirect_url);
  return HttpResponse{answer.status, std::move(answer.status_text), std::move(answer.url),
                      std::move(answer.headers), std::move(answer.body)};
}

// The headers a request keeps when a redirect takes it to another origin: the ones browsers let any
// page send anywhere (the CORS-safelisted request headers). Credentials, cookies and keys travel
// under many names; none of them follows.
constexpr std::array<std::string_view, 5> kHeadersKeptAcrossOrigins = {
    "Accept", "Accept-Language", "Content-Language", "Content-Type", "Range"};

// What a redirect does to the request, as browsers do it: 303 (and 301/302 after a POST) turn
// into a GET without a body, and only harmless headers travel to another origin.
void follow_redirect(HttpRequest& request, long status, bool same_origin) {
  // For example, a POST answered with 302 becomes a GET with no body, while a PUT answered with
  // 302 stays a PUT with its body. 307 and 308 never change the method.
  const bool to_get = (status == 303 && request.method != "HEAD") ||
                      ((status == 301 || status == 302) && request.method == "POST");
  if (to_get) {
    request.method = "GET";
    request.body.reset();
    // Headers that describe the dropped body would be wrong on a GET.
    remove_headers(request,
                   {"Content-Type", "Content-Length", "Content-Encoding", "Content-Language"});
  }
  // Every header not on the kept list is dropped, with names compared regardless of case, so an
  // Authorization or Cookie header set by the page never reaches the new origin.
  if (!same_origin) {
    std::erase_if(request.headers, [](const auto& header) {
      return std::none_of(
          kHeadersKeptAcrossOrigins.begin(), kHeadersKeptAcrossOrigins.end(),
          [&header](std::string_view kept) { return same_name(header.first, kept); });
    });
  }
}

Result<HttpResponse> run_request(const UrlScope& scope, HttpRequest request, HttpCancel& token,
                                 const HttpBodySink& sink = {}) {
  // Only the method and headers are checked here; the URL is checked on each hop by the scope.
  if (auto valid = validate_request(request); !valid) return fail(valid.error());
  // One deadline covers the whole chain of redirects, not each hop.
  std::optional<Clock::time_point> deadline;
  if (request.timeout_ms > 0)
    deadline = Clock::now() + std::chrono::milliseconds(request.timeout_ms);

  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    // Every address, the first and each redirect target, is checked before any connection.
    auto allowed = scope.allowed_url(url);
    if (!allowed) return fail(allowed.error());
    // A cancel that arrives between hops ends the chain before the next connection.
    if (token.cancelled()) return fail(std::string(kRequestCancelledText));
    std::string next;
    auto answer = run_hop(allowed.value(), request, deadline, token, sink, next);
    if (!answer) return fail(answer.error());
    if (next.empty()) return std::move(answer).value();
    // hop counts from 0, so exactly kMaxRedirects redirects are followed, and a further redirect
    // answer fails instead of being returned.
    if (hop == HttpFacility::kMaxRedirects) return fail(std::string(kTooManyRedirectsText));

    auto from = parse_url(allowed.value());
    auto to = parse_url(next);
    // If either address fails to parse, the move counts as cross-origin and the headers are
    // stripped.
    follow_redirect(request, answer.value().status,
                    from && to && from.value().origin == to.value().origin);
    url = next;
  }
}

}  // namespace

// ---- The worker pool ---------------------------------------------------------------------------

struct HttpFacility::State {
  using Key = std::pair<std::string, std::int64_t>;
  // One queued fetch: the key it is tracked under, the request, the cancel token it shares with
  // in_flight, and the callback that receives the result.
  struct Job {
    Key key;
    HttpRequest request;
    std::shared_ptr<HttpCancel> token;
    std::function<void(Result<HttpResponse>)> done;
  };

  // At least one worker is allowed even when 0 is passed.
  explicit State(const UrlScope& scope, std::size_t max_workers)
      : scope(scope), max_workers(std::max<std::size_t>(1, max_workers)) {}

  const UrlScope& scope;
  const std::size_t max_workers;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  std::vector<std::thread> workers;
  // Workers waiting for a job; fetch starts a new thread only when queued jobs outnumber them.
  std::size_t idle = 0;
  bool stopping = false;
  // Queued and running requests with their tokens. A key present here makes a second fetch with
  // the same window and id fail.
  std::map<Key, std::shared_ptr<HttpCancel>> in_flight;

  void work() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      // Jobs still queued once stopping is set are run anyway, and each ends quickly because the
      // destructor cancelled its token.
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      --idle;
      if (queue.empty()) return;  // stopping, nothing left
      Job job = std::move(queue.front());
      queue.pop_front();
      // The lock is released while the request runs, so fetches, cancels and other workers are not
      // held up.
      lock.unlock();
      auto result = run_request(scope, std::move(job.request), *job.token);
      lock.lock();
      // The token comparison makes sure only this job's own entry is removed.
      if (auto it = in_flight.find(job.key); it != in_flight.end() && it->second == job.token) {
        in_flight.erase(it);
      }
      lock.unlock();
      // The callback runs without the lock, since it may call fetch or cancel again.
      job.done(std::move(result));
      lock.lock();
    }
  }
};

// State keeps a reference to scope_; that reference stays valid because the destructor joins every
// worker before scope_ is destroyed.
HttpFacility::HttpFacility(UrlScope scope, std::size_t max_workers) : scope_(std::move(scope)) {
  state_ = std::make_shared<State>(scope_, max_workers);
}

HttpFacility::~HttpFacility() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    // Requests still waiting or running end as cancelled, so each still gets its one answer.
    for (auto& [key, token] : state_->in_flight) token->cancel();
    // Threads are moved out under the lock and joined after it, because workers need the lock to
    // finish their jobs.
    workers = std::move(state_->workers);
  }
  state_->wake.notify_all();
  for (auto& worker : workers) worker.join();
}

void HttpFacility::fetch(const std::string& owner, std::int64_t request_id, HttpRequest request,
                         std::function<void(Result<HttpResponse>)> done) {
  State& state = *state_;
  State::Key key{owner, request_id};
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(state.mutex);
    // Once shutdown has begun, a fetch is answered as cancelled instead of being queued.
    if (state.stopping) {
      refusal = std::string(kRequestCancelledText);
    } else if (state.in_flight.contains(key)) {
      refusal = "request id " + std::to_string(request_id) + " is already in use";
    } else {
      auto token = std::make_shared<HttpCancel>();
      state.in_flight.emplace(key, token);
      state.queue.push_back(State::Job{key, std::move(request), token, std::move(done)});
      // A thread is added only when waiting jobs outnumber idle workers and the cap allows it.
      // With 2 idle workers and 3 queued jobs, a third thread starts.
      if (state.idle < state.queue.size() && state.workers.size() < state.max_workers) {
        state.workers.emplace_back([&state] { state.work(); });
      }
    }
  }
  // The answer is given outside the lock: it may well call back into this facility.
  if (refusal) return done(fail(*refusal));
  state.wake.notify_one();
}

// A key that is not in flight, because it has finished or was never used, is ignored.
void HttpFacility::cancel(const std::string& owner, std::int64_t request_id) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->in_flight.find(State::Key{owner, request_id});
      it != state_->in_flight.end()) {
    it->second->cancel();
  }
}

// Runs on the calling thread with its own token, so it cannot be cancelled and never appears in
// in_flight; the body is kept in the response.
Result<HttpResponse> HttpFacility::perform(const HttpRequest& request) {
  HttpCancel token;
  return run_request(scope_, request, token);
}

// Like perform, but a 2xx body goes to the sink, and the caller's token can stop the transfer from
// another thread.
Result<HttpResponse> HttpFacility::perform_streamed(const HttpRequest& request,
                                                    const HttpBodySink& sink, HttpCancel& cancel) {
  return run_request(scope_, request, cancel, sink);
}

// ---- Commands ----------------------------------------------------------------------------------

namespace {

// Fails on the first bad field with an error naming that argument; the method and headers are
// checked here as well, so the page learns which argument was wrong.
Result<HttpRequest> read_request(const Args& args) {
  HttpRequest request;
  auto method = args.text("method");
  if (!method) return fail(method.error());
  request.method = std::move(method).value();
  if (auto problem = method_problem(request.method))
    return fail(args.error_text("method", *problem));

  auto url = args.text("url");
  if (!url) return fail(url.error());
  request.url = std::move(url).value();

  const Json& object = args.object();
  // Missing or null headers mean none. Each entry must be a pair of strings, and order and
  // duplicates are kept.
  if (auto it = object.find("headers"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) {
      return fail(args.error_text("headers", "invalid type: " + describe_json(*it) +
                                                 ", expected a sequence of [name, value] pairs"));
    }
    for (const Json& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return fail(args.error_text("headers", "invalid type: " + describe_json(pair) +
                                                   ", expected a [name, value] pair of strings"));
      }
      std::string name = pair[0].get<std::string>();
      std::string value = pair[1].get<std::string>();
      if (auto problem = header_problem(name, value)) {
        return fail(args.error_text("headers", *problem));
      }
      request.headers.emplace_back(std::move(name), std::move(value));
    }
  }

  if (auto it = object.find("body"); it != object.end() && !it->is_null()) {
    // A string body is sent as its bytes unchanged; any other value is read by the byte-argument
    // reader.
    if (it->is_string()) {
      request.body = it->get<std::string>();
    } else {
      auto bytes = args.bytes("body");
      if (!bytes) return fail(bytes.error());
      request.body = std::move(bytes).value();
    }
  }

  if (auto it = object.find("timeoutMs"); it != object.end() && !it->is_null()) {
    // The range 0 to 2147483647 keeps the value within a 32-bit long. Fractions are cut off, so
    // 1500.9 becomes 1500, and 0 means no deadline.
    if (!it->is_number() || it->get<double>() < 0 || it->get<double>() > 2'147'483'647.0) {
      return fail(args.error_text("timeoutMs", "invalid type: " + describe_json(*it) +
                                                   ", expected a number of milliseconds >= 0"));
    }
    request.timeout_ms = static_cast<long>(it->get<double>());
  }
  return request;
}

Json response_json(const HttpResponse& response) {
  Json headers = Json::array();
  for (const auto& [name, value] : response.headers) headers.push_back(Json::array({name, value}));
  Json out = Json::object();
  out["status"] = response.status;
  out["statusText"] = response.status_text;
  out["url"] = response.url;
  out["headers"] = std::move(headers);
  out["body"] = bytes_to_json(response.body);
  return out;
}

}  // namespace

void register_http_commands(CommandRegistry& commands, HttpFacility& http) {
  commands.add_async("http.fetch", CommandAccess::Permissioned,
                     [&http](const Args& args, const CallContext& context, Reply reply) {
                       // Requests are keyed by the calling window's label and this id, so an id
                       // only needs to be unique within one window.
                       auto id = args.i32("requestId");
                       if (!id) return reply(fail(id.error()));
                       auto request = read_request(args);
                       if (!request) return reply(fail(request.error()));
                       http.fetch(context.window_label, id.value(), std::move(request).value(),
                                  [reply](Result<HttpResponse> result) {
                                    if (!result) return reply(fail(result.error()));
                                    reply(response_json(result.value()));
                                  });
                     });
  commands.set_byte_argument("http.fetch", "body");
  commands.add("http.fetch_cancel", CommandAccess::Permissioned,
               [&http](const Args& args, const CallContext& context) -> Result<Json> {
                 auto id = args.i32("requestId");
                 if (!id) return fail(id.error());
                 // Cancelling an unknown or finished id still answers null.
                 http.cancel(context.window_label, id.value());
                 return Json(nullptr);
               });
}

}  // namespace quorv
