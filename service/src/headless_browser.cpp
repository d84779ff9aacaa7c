/*
 * Runs one shared headless browser over a DevTools connection and hands out pages in it.
 * HeadlessBrowser launches the browser lazily under mutex_ with a fresh profile, and again
 * whenever it finds the current connection dead; enter caps how many jobs run at once with two
 * pools of places, one for share pages and one for every other job. BrowserTab::open creates a
 * page, optionally in its own browser context, and attaches a flattened session to it, undoing
 * what it made when a later step fails; close tears the page down and kills the browser when the
 * page will not close.
 */
#include "headless_browser.hpp"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace quorv::service {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Bound on each Target call made while opening or closing a tab.
constexpr auto kTabTimeout = std::chrono::seconds(15);

std::vector<std::string> browser_args(const fs::path& profile) {
  std::vector<std::string> args{
      "--headless",
      "--disable-dev-shm-usage",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-gpu",
      "--disable-extensions",
      "--disable-default-apps",
      "--disable-sync",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-breakpad",
      "--disable-features=Translate,MediaRouter,OptimizationHints,HttpsUpgrades,"
      "HttpsFirstBalancedModeAutoEnable,InterestFeedContentSuggestions",
      // Pages in the background keep full speed: several documents print at once.
      "--disable-background-timer-throttling",
      "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
      "--mute-audio",
      "--hide-scrollbars",
      "--font-render-hinting=none",
      // A page's script gets a bounded heap: one that runs past it crashes its own page only.
      "--js-flags=--max-old-space-size=1024",
      "--lang=zh-CN",
      // Every request of our pages is answered by the service itself (Fetch interception); the
      // browser's own network goes to a closed port, so nothing escapes that (WebSockets, WebRTC,
      // prefetches, loopback addresses included).
      "--proxy-server=127.0.0.1:9",
      "--proxy-bypass-list=<-loopback>",
      "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
      "about:blank",
  };
  // The browser's sandbox needs user namespaces that a root process does not get.
  if (geteuid() == 0) args.insert(args.begin(), "--no-sandbox");
  return args;
}

}  // namespace

// Both job limits are clamped to 1..64: a setting of 0 still lets one job in, one of 200 allows
// 64.
HeadlessBrowser::HeadlessBrowser(BrowserSettings settings)
    : settings_(std::move(settings)),
      slots_(std::clamp(settings_.max_jobs, 1, 64)),
      share_slots_(std::clamp(settings_.max_share_jobs, 1, 64)) {}

HeadlessBrowser::~HeadlessBrowser() {
  // The connection is moved out under the lock and killed after the lock is released.
  std::shared_ptr<DevToolsConnection> last;
  {
    std::lock_guard lock(mutex_);
    last = std::move(current_);
  }
  if (last) last->kill();
}

std::shared_ptr<DevToolsConnection> HeadlessBrowser::connection(std::string& error) {
  std::lock_guard lock(mutex_);
  // A live browser is reused by every caller; the check and the launch both run under mutex_, so
  // two callers never start two browsers at once.
  if (current_ && current_->alive()) return current_;
  if (current_) {
    std::cerr << "[browser] the browser died; starting it again\n";
    current_.reset();
  }
  // A fresh profile for every start: nothing of an earlier browser's pages is kept.
  const fs::path profile = settings_.work_dir / "profile";
  std::error_code ec;
  // Whatever an earlier browser left in the profile is removed; errors here are ignored, and a
  // failed launch reports through error.
  fs::remove_all(profile, ec);
  fs::create_directories(profile, ec);
  BrowserLaunch launch;
  launch.executable = settings_.executable;
  launch.args = browser_args(profile);
  launch.log_file = settings_.work_dir / "browser.log";
  // On failure current_ stays null, so the next call tries to launch again.
  current_ = DevToolsConnection::launch(launch, error);
  if (!current_) {
    std::cerr << "[browser] cannot start " << settings_.executable << ": " << error << "\n";
    return nullptr;
  }
  ++launches_;
  return current_;
}

std::optional<HeadlessBrowser::Slot> HeadlessBrowser::enter(
    Job job, std::chrono::steady_clock::time_point deadline) {
  auto& places = job == Job::share_page ? share_slots_ : slots_;
  const auto now = std::chrono::steady_clock::now();
  // The wait ends at the earlier of the caller's deadline and the queue limit; with a deadline 5 s
  // away and a queue_wait of 30 s it waits at most 5 s, and a deadline already past tries once
  // without waiting.
  const auto until = std::min(deadline, now + settings_.queue_wait);
  if (until <= now ? !places.try_acquire() : !places.try_acquire_until(until)) return std::nullopt;
  return Slot(places);
}

int HeadlessBrowser::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

std::optional<BrowserTab> BrowserTab::open(std::shared_ptr<DevToolsConnection> browser,
                                           bool own_context, std::string& error) {
  json target_params = {{"url", "about:blank"}};
  std::string context;
  if (own_context) {
    const auto created =
        browser->call("Target.createBrowserContext", {{"disposeOnDetach", true}}, {}, kTabTimeout);
    if (!created.ok) {
      error = "cannot create a browser context: " + created.error;
      return std::nullopt;
    }
    context = created.result.value("browserContextId", "");
    target_params["browserContextId"] = context;
  }
  const auto target = browser->call("Target.createTarget", target_params, {}, kTabTimeout);
  if (!target.ok) {
    error = "cannot open a page: " + target.error;
    // Cleanup is posted without waiting for a reply; the error returned stays the one from
    // createTarget.
    if (!context.empty()) {
      browser->post("Target.disposeBrowserContext", {{"browserContextId", context}});
    }
    return std::nullopt;
  }
  const std::string target_id = target.result.value("targetId", "");
  const auto attached = browser->call(
      "Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, {}, kTabTimeout);
  if (!attached.ok) {
    error = "cannot attach to the page: " + attached.error;
    browser->post("Target.closeTarget", {{"targetId", target_id}});
    if (!context.empty()) {
      browser->post("Target.disposeBrowserContext", {{"browserContextId", context}});
    }
    return std::nullopt;
  }
  return BrowserTab(std::move(browser), target_id, attached.result.value("sessionId", ""), context);
}

void BrowserTab::close() {
  if (!browser_) return;
  // The session is dropped from the connection before the page is closed.
  browser_->forget_session(session_);
  if (browser_->alive()) {
    const auto closed =
        browser_->call("Target.closeTarget", {{"targetId", target_}}, {}, kTabTimeout);
    // Only a timeout kills the browser, and the next connection() call starts a new one; any other
    // failure, like success, still disposes of the tab's context.
    if (!closed.ok && closed.error == "timeout") {
      std::cerr << "[browser] a page could not be closed; restarting the browser\n";
      browser_->kill();
    } else if (!context_.empty()) {
      browser_->call("Target.disposeBrowserContext", {{"browserContextId", context_}}, {},
                     kTabTimeout);
    }
  }
  // With browser_ reset, a second close does nothing.
  browser_.reset();
}

std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Never less than 1 ms, so a deadline already passed still gives a positive timeout rather than
  // zero or a negative one.
  return std::max(left, std::chrono::milliseconds(1));
}

// Empty when the call succeeded and the script threw nothing; otherwise the call's error, the
// exception's description, or exceptionDetails.text, falling back to "script error".
std::string evaluation_error(const DevToolsReply& reply) {
  if (!reply.ok) return reply.error;
  const auto details = reply.result.find("exceptionDetails");
  if (details == reply.result.end()) return {};
  const auto exception = details->find("exception");
  if (exception != details->end() && exception->is_object()) {
    return exception->value("description", details->value("text", "script error"));
  }
  return details->value("text", "script error");
}

}  // namespace quorv::service
