/*
 * Reads the conversation from a share page in the headless browser and turns it into Markdown.
 * extract admits a request under per-client and total limits. read_page checks the link and its
 * addresses, takes a share-page slot, opens a tab and intercepts every request the page makes.
 * PageTraffic queues those requests from the event handler, and its workers fetch each one through
 * a ShareFetcher limited to the platform's hosts, a byte budget and the deadline. read_page then
 * polls an extraction script in an isolated world until the answer holds steady segments, and maps
 * memory, error-page, budget and timeout outcomes to user messages.
 */
#include "share_extractor.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <thread>

#include "crypto.hpp"
#include "memory_watch.hpp"
#include "read_file.hpp"
#include "share_fetch.hpp"

namespace quorv::service {
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUnavailable = "解析服务暂不可用，请稍后重试";
constexpr const char* kBusy = "当前解析任务较多，请稍后重试";
constexpr const char* kTimeout = "读取分享页面超时，请稍后重试";
constexpr const char* kNothingFound = "未能从分享页面读取到对话内容，请确认分享链接有效";
constexpr const char* kTooLarge = "分享页面内容过大，无法解析";
constexpr const char* kUnreachable = "无法打开分享页面，请稍后重试";
constexpr const char* kGone = "分享链接已失效或无法访问";
constexpr const char* kForbiddenAddress = "该链接指向的地址不允许访问";
constexpr const char* kTooFrequent = "解析请求过于频繁，请等待之前的解析完成后再试";

// Pause between polls of the script and between retries when there is no world or usable answer.
constexpr auto kPollInterval = std::chrono::milliseconds(250);
// The browser with all its processes may hold this much while a share page is read in it.
constexpr std::size_t kBrowserMemoryBound = std::size_t{2560} << 20;
// The page's main text (no message marks found) is taken only once it has stayed the same this
// many polls after loading: until then it may still be a placeholder.
constexpr int kPageTextSteadyPolls = 4;
// Threads per page that fetch its intercepted requests in parallel.
constexpr int kFetchWorkers = 3;
constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 "
    "Safari/537.36";

// The share page's requests: taken from the browser's reader thread, fetched by a few workers
// through the guarded fetcher, and answered back to the browser.
class PageTraffic {
 public:
  // Workers start at once and wait for requests. The deadline goes into the budget that every
  // fetch of this page shares.
  PageTraffic(DevToolsConnection& browser, std::string session, ShareFetcher fetcher,
              Clock::time_point deadline)
      : browser_(browser), session_(std::move(session)), fetcher_(std::move(fetcher)) {
    budget_.deadline = deadline;
    for (int i = 0; i < kFetchWorkers; ++i) workers_.emplace_back([this] { work(); });
  }
  // Joining here means no worker outlives browser_ or fetcher_.
  ~PageTraffic() { stop(); }

  // Called from the event handler; it only queues, so a slow fetch never holds up the handler.
  void paused(const json& params) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(params);
    }
    wake_.notify_one();
  }

  // Cancelling the budget lets fetches in progress give up before the workers are woken to exit. A
  // second call finds the threads already joined.
  void stop() {
    budget_.cancelled = true;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) {
      if (worker.joinable()) worker.join();
    }
  }

  int document_status() const { return document_status_.load(); }
  bool over_budget() const { return budget_.exceeded.load(); }

  // The page's main frame showed a document: the browser's error page when it could not load.
  void main_frame_shown(bool error_page) { error_page_ = error_page; }
  bool showing_error_page() const { return error_page_.load(); }
  // A document the page asked for was refused as not the platform's.
  bool document_refused() const { return document_refused_.load(); }

 private:
  // stopping_ is checked before the queue, so on stop the queued requests are left unanswered
  // instead of being fetched.
  void work() {
    while (true) {
      json params;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        params = std::move(queue_.front());
        queue_.pop_front();
      }
      answer(params);
    }
  }

  // Rebuilds the paused request from the event. method defaults to GET. When postDataEntries is
  // present, each entry's base64 bytes are decoded and joined in place of postData, and an entry
  // that fails to decode is skipped.
  void answer(const json& params) {
    const std::string id = params.value("requestId", "");
    const json& request = params.contains("request") ? params["request"] : json::object();
    FetchRequest fetch;
    fetch.url = request.value("url", "");
    fetch.method = request.value("method", "GET");
    if (request.contains("headers") && request["headers"].is_object()) {
      for (const auto& [name, value] : request["headers"].items()) {
        if (value.is_string()) fetch.headers.emplace_back(name, value.get<std::string>());
      }
    }
    if (request.contains("postDataEntries") && request["postDataEntries"].is_array()) {
      for (const auto& entry : request["postDataEntries"]) {
        std::vector<std::uint8_t> bytes;
        if (entry.is_object() && base64_decode(entry.value("bytes", ""), bytes)) {
          fetch.body.append(bytes.begin(), bytes.end());
        }
      }
    } else {
      fetch.body = request.value("postData", "");
    }
    const bool document = params.value("resourceType", "") == "Document";
    // A URL the fetcher does not allow is never fetched; it gets a failure carrying the marker
    // text that the checks below recognise.
    const FetchResponse response = fetcher_.allowed(fetch.url)
                                       ? fetcher_.fetch(fetch, budget_)
                                       : FetchResponse{false, 0, {}, {}, "not a platform address"};
    // A status below 100 is treated like a failed fetch; a refused URL is failed as
    // BlockedByClient, anything else as Failed.
    if (!response.ok || response.status < 100) {
      if (document && response.error == "not a platform address") document_refused_ = true;
      // Logging is skipped once the job is cancelled, because failures then come from stopping.
      if (document && !budget_.cancelled) {
        std::cerr << "[share] refused or failed: " << fetch.url.substr(0, 200) << " ("
                  << response.error << ")\n";
      }
      browser_.post("Fetch.failRequest",
                    {{"requestId", id},
                     {"errorReason",
                      response.error == "not a platform address" ? "BlockedByClient" : "Failed"}},
                    session_);
      return;
    }
    // compare_exchange sets the status only while it is still 0, so the first document's status is
    // kept and later documents never overwrite it.
    if (document) {
      int none = 0;
      document_status_.compare_exchange_strong(none, response.status);
    }
    // Headers become name/value objects and the body is sent base64-encoded, as
    // Fetch.fulfillRequest expects.
    json headers = json::array();
    for (const auto& [name, value] : response.headers) {
      headers.push_back({{"name", name}, {"value", value}});
    }
    browser_.post("Fetch.fulfillRequest",
                  {{"requestId", id},
                   {"responseCode", response.status},
                   {"responseHeaders", headers},
                   {"body", base64_encode(response.body)}},
                  session_);
  }

  DevToolsConnection& browser_;
  std::string session_;
  ShareFetcher fetcher_;
  FetchBudget budget_;
  // mutex_ guards queue_ and stopping_; the status flags are atomics, read from the polling
  // thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<json> queue_;
  bool stopping_ = false;
  std::atomic<int> document_status_{0};
  std::atomic<bool> error_page_{false};
  std::atomic<bool> document_refused_{false};
  std::vector<std::thread> workers_;
};

ShareResult refused(std::string message) {
  ShareResult result;
  result.message = std::move(message);
  return result;
}

// Keeps only segments with non-empty content and a type of user, assistant or cot; a malformed
// answer yields fewer or no segments, never an error.
std::vector<ShareSegment> segments_of(const json& answer) {
  std::vector<ShareSegment> segments;
  if (!answer.is_object() || !answer.contains("segments") || !answer["segments"].is_array()) {
    return segments;
  }
  for (const auto& segment : answer["segments"]) {
    if (!segment.is_object()) continue;
    const std::string type = segment.value("type", "");
    const std::string content = segment.value("content", "");
    if (content.empty() || (type != "user" && type != "assistant" && type != "cot")) continue;
    segments.push_back({type, content});
  }
  return segments;
}

}  // namespace

// cot segments are dropped. Without any user segment, contents are joined by horizontal rules.
// Otherwise each user turn starts after a rule under a fixed heading, and each assistant turn
// follows after a blank line under assistant_name.
std::string conversation_markdown(const std::vector<ShareSegment>& segments,
                                  const std::string& assistant_name) {
  const bool has_user = std::any_of(segments.begin(), segments.end(),
                                    [](const ShareSegment& s) { return s.type == "user"; });
  std::string out;
  for (const auto& segment : segments) {
    if (segment.type == "cot") continue;
    if (!has_user) {
      if (!out.empty()) out += "\n\n---\n\n";
      out += segment.content;
    } else if (segment.type == "user") {
      if (!out.empty()) out += "\n\n---\n\n";
      out += "### 我：\n\n" + segment.content;
    } else {
      if (!out.empty()) out += "\n\n";
      out += "### " + assistant_name + "：\n\n" + segment.content;
    }
  }
  return out;
}

ShareExtractor::ShareExtractor(HeadlessBrowser& browser, json platforms, ShareSettings settings)
    : browser_(browser), platforms_(std::move(platforms)), settings_(std::move(settings)) {
  init_share_fetching();
  // A missing script does not fail construction; it is logged, and read_page then refuses every
  // link as unavailable.
  if (auto script = read_all(settings_.script)) {
    script_ = std::move(*script);
  } else {
    std::cerr << "[share] share links cannot be read: " << settings_.script << " is missing\n";
  }
}

// by_client_ counts each client's running requests and in_flight_ counts all of them, with the
// per-client limit checked first.
ShareResult ShareExtractor::extract(const std::string& url, const std::string& client) {
  {
    std::lock_guard lock(admission_mutex_);
    if (by_client_[client] >= settings_.per_client) return refused(kTooFrequent);
    if (in_flight_ >= settings_.in_flight) {
      // operator[] has just created an entry for a new client, so a busy refusal erases it again
      // to keep the map from growing.
      if (by_client_[client] == 0) by_client_.erase(client);
      return refused(kBusy);
    }
    ++by_client_[client];
    ++in_flight_;
  }
  // Leave undoes both counts when read_page returns or throws, erasing the client's entry once it
  // reaches zero.
  struct Leave {
    ShareExtractor* self;
    const std::string& client;
    ~Leave() {
      std::lock_guard lock(self->admission_mutex_);
      --self->in_flight_;
      if (--self->by_client_[client] <= 0) self->by_client_.erase(client);
    }
  } leave{this, client};
  return read_page(url);
}

ShareResult ShareExtractor::read_page(const std::string& url) {
  // The link's form and platform, the host's addresses and the script are all checked before a
  // browser slot is taken.
  const auto check = check_share_link(url, platforms_, settings_.policy);
  if (!check.link) return refused(check.refusal);
  const ShareLink& link = *check.link;
  if (auto refusal = check_host_addresses(link.host, settings_.policy); !refusal.empty()) {
    return refused(refusal);
  }
  if (script_.empty()) return refused(kUnavailable);
  // Share pages have places of their own and wait for them no longer than a page may take.
  const auto slot =
      browser_.enter(HeadlessBrowser::Job::share_page, Clock::now() + settings_.timeout);
  // No slot before the deadline means the browser is busy.
  if (!slot) return refused(kBusy);
  std::string error;
  auto browser = browser_.connection(error);
  if (!browser) return refused(kUnavailable);
  auto tab = BrowserTab::open(browser, true, error);
  if (!tab) {
    std::cerr << "[share] " << error << "\n";
    return refused(kUnavailable);
  }
  // The page's time starts once it has a tab (a browser start is not counted against it).
  const auto deadline = Clock::now() + settings_.timeout;
  // A page whose script makes the browser take more memory than it may ends the browser.
  MemoryWatch memory(browser->pid(), kBrowserMemoryBound, [connection = browser.get()] {
    std::cerr << "[share] a share page took the browser past its memory bound; it starts again\n";
    connection->kill();
  });

  // Shared with the page's event handler, which may still run while this job unwinds.
  const auto traffic = std::make_shared<PageTraffic>(
      *browser, tab->session(), ShareFetcher(link.platform_hosts, settings_.policy), deadline);
  // The handler captures the connection pointer, a copy of the session and traffic by shared_ptr,
  // but not the tab that finish() closes.
  DevToolsConnection* connection = browser.get();
  const std::string session = tab->session();
  tab->on_events([traffic, connection, session](const std::string& method, const json& params) {
    if (method == "Fetch.requestPaused") {
      traffic->paused(params);
    } else if (method == "Page.frameNavigated") {
      // A page that sends itself where it may not go ends on the browser's error page.
      const json& frame = params.contains("frame") ? params["frame"] : json::object();
      // Only a frame without a parentId is the main frame; subframes leave the error-page state
      // unchanged.
      if (!frame.contains("parentId")) {
        traffic->main_frame_shown(frame.contains("unreachableUrl") ||
                                  frame.value("url", "").starts_with("chrome-error:"));
      }
    } else if (method == "Page.javascriptDialogOpening") {
      // A dialog would stop the page's scripts (and our reading) until someone answers it.
      connection->post("Page.handleJavaScriptDialog", {{"accept", false}}, session);
    }
  });
  // Every exit after the tab opens goes through finish, which stops the workers before closing the
  // tab.
  auto finish = [&](ShareResult result) {
    traffic->stop();
    tab->close();
    return result;
  };

  // The "*" pattern pauses every request the page makes, so each one goes through PageTraffic;
  // without interception the job ends as unavailable.
  const auto enabled = tab->call(
      "Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}}, time_left(deadline));
  if (!enabled.ok) return finish(refused(kUnavailable));
  // The results of these set-up calls are not checked; each uses what is left of the deadline.
  tab->call("Page.enable", json::object(), time_left(deadline));
  // Downloads are denied for the tab's browser context.
  tab->browser().call("Browser.setDownloadBehavior",
                      {{"behavior", "deny"}, {"browserContextId", tab->context()}}, {},
                      time_left(deadline));
  tab->call("Emulation.setUserAgentOverride",
            {{"userAgent", kUserAgent}, {"acceptLanguage", "zh-CN"}}, time_left(deadline));
  tab->call("Emulation.setDeviceMetricsOverride",
            {{"width", 1280}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}},
            time_left(deadline));

  const auto navigated = tab->call("Page.navigate", {{"url", link.url}}, time_left(deadline));
  // A timed-out navigation counts as a timeout; any other failure counts as unreachable.
  if (!navigated.ok) return finish(refused(navigated.error == "timeout" ? kTimeout : kUnreachable));
  // errorText means the document failed to load; when the byte budget was exceeded, that is
  // reported as too large.
  if (navigated.result.contains("errorText")) {
    return finish(refused(traffic->over_budget() ? kTooLarge : kUnreachable));
  }
  // A first document answered with status 400 or above means the share is gone.
  if (traffic->document_status() >= 400) return finish(refused(kGone));
  const std::string frame = navigated.result.value("frameId", "");

  // The platform is passed as a JSON string literal, so quotes in it stay inside the argument.
  const std::string call = "quorvixShareExtract.extract(" + json(link.platform).dump() + ")";
  // context 0 means no isolated world yet, same counts consecutive equal answers, and hung marks a
  // call that timed out.
  int context = 0;
  bool injected = false;
  json last;
  int same = 0;
  bool hung = false;
  // Polling ends at the deadline, or earlier on a timed-out call, a dead browser or a steady
  // answer.
  while (Clock::now() < deadline) {
    if (context == 0) {
      const auto world =
          tab->call("Page.createIsolatedWorld",
                    {{"frameId", frame}, {"worldName", "quorvix-share"}}, time_left(deadline));
      if (!world.ok) {
        // A failure other than a timeout is retried after a pause, as long as the browser is
        // alive.
        hung = world.error == "timeout";
        if (hung || !tab->browser_alive()) break;
        std::this_thread::sleep_for(kPollInterval);
        continue;
      }
      context = world.result.value("executionContextId", 0);
      injected = false;
    }
    // The script is put into each new world once; later polls only call it.
    const auto reply =
        tab->call("Runtime.evaluate",
                  {{"expression", (injected ? std::string() : script_ + "\n;") + call},
                   {"contextId", context},
                   {"returnByValue", true}},
                  time_left(deadline));
    if (const auto problem = evaluation_error(reply); !problem.empty()) {
      // A timeout ends polling at once. Other errors reset the world and the count of equal
      // answers, because the page may have navigated.
      if (problem == "timeout") {
        hung = true;
        break;
      }
      if (!tab->browser_alive()) break;
      // The page navigated (its worlds went with it), or the script is not in this world yet.
      context = 0;
      injected = false;
      last = json();
      same = 0;
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    const json answer =
        reply.result.contains("result") ? reply.result["result"].value("value", json()) : json();
    // An evaluation without error means the script now lives in this world, so later calls skip
    // re-sending it.
    injected = true;
    // A non-object answer drops the world, and the next poll creates a fresh one.
    if (!answer.is_object()) {
      context = 0;
      last = json();
      std::this_thread::sleep_for(kPollInterval);
      continue;
    }
    // For example, answers A then A give same 1, and A, A, B give same 0.
    same = answer == last ? same + 1 : 0;
    last = answer;
    const bool found = !segments_of(answer).empty();
    const std::string how = answer.value("found", "");
    // Segments found by message marks end polling after two equal answers in a row. The page-text
    // fallback ("page") must also report complete and reach same 4, meaning five equal answers in
    // a row.
    if (found && how != "page" && same >= 1) break;
    if (found && how == "page" && answer.value("complete", false) && same >= kPageTextSteadyPolls) {
      break;
    }
    // The sleep never runs past the deadline.
    std::this_thread::sleep_for(
        std::min<std::chrono::milliseconds>(kPollInterval, time_left(deadline)));
  }

  // After the loop, outcomes are checked in order: memory bound, then error page, then missing
  // segments.
  if (memory.tripped()) return finish(refused(kTooLarge));
  if (traffic->showing_error_page()) {
    // An error page caused by a refused document is reported as a forbidden address.
    return finish(refused(traffic->document_refused() ? kForbiddenAddress : kUnreachable));
  }
  std::vector<ShareSegment> segments = segments_of(last);
  if (segments.empty()) {
    if (traffic->over_budget()) return finish(refused(kTooLarge));
    // A hung call or no answer at all reports a timeout; an answer without segments reports that
    // nothing was found.
    return finish(refused(hung || last.is_null() ? kTimeout : kNothingFound));
  }
  ShareResult result;
  result.ok = true;
  result.platform = link.platform;
  // A platform row without a name heads assistant turns with "AI".
  result.markdown = conversation_markdown(segments, link.name.empty() ? "AI" : link.name);
  result.segments = std::move(segments);
  return finish(std::move(result));
}

}  // namespace quorv::service
