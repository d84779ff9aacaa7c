#pragma once
// The one headless Chromium the service prints documents and reads share pages with: started on
// first use, started again when it has died, and shared by a bounded number of jobs at a time
// (the rest wait in line).
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>

#include "devtools_pipe.hpp"

namespace quorv::service {

struct BrowserSettings {
  std::string executable = "/usr/lib/chromium/chromium";
  std::filesystem::path work_dir;  // profiles and the browser's log
  int max_jobs = 2;                // documents and diagrams in the browser at once
  int max_share_jobs = 1;          // share pages in the browser at once, beside the documents
  std::chrono::milliseconds queue_wait{60'000};
};

class HeadlessBrowser {
 public:
  explicit HeadlessBrowser(BrowserSettings settings);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // The running browser; starts one when there is none or the last one died. Null with `error`
  // set when it cannot start.
  std::shared_ptr<DevToolsConnection> connection(std::string& error);

  // One of the bounded places for a job; released when it goes out of scope.
  class Slot {
   public:
    explicit Slot(std::counting_semaphore<64>& slots) : slots_(&slots) {}
    Slot(Slot&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (slots_ != nullptr) slots_->release();
    }

   private:
    std::counting_semaphore<64>* slots_;
  };
  // Documents and share pages wait for places of their own, so that share pages (which anyone
  // may ask for) never hold a place a conversion needs.
  enum class Job { document, share_page };
  // Waits in line for a place, at most the queue's wait and never past `deadline`; nothing when
  // the wait ran out.
  std::optional<Slot> enter(Job job = Job::document,
                            std::chrono::steady_clock::time_point deadline =
                                std::chrono::steady_clock::time_point::max());

  int launches() const;
  const BrowserSettings& settings() const { return settings_; }

 private:
  BrowserSettings settings_;
  mutable std::mutex mutex_;
  std::shared_ptr<DevToolsConnection> current_;
  int launches_ = 0;
  std::counting_semaphore<64> slots_;
  std::counting_semaphore<64> share_slots_;
};

// One page of the browser, attached in flat mode so that commands carry its session id.
class BrowserTab {
 public:
  // Opens a blank page in the default context, or with `own_context` in a fresh context of its
  // own (its own cookies and storage) that is disposed when the tab closes.
  static std::optional<BrowserTab> open(std::shared_ptr<DevToolsConnection> browser,
                                        bool own_context, std::string& error);
  BrowserTab(BrowserTab&&) noexcept = default;
  BrowserTab& operator=(BrowserTab&& other) noexcept {
    if (this != &other) {
      close();
      browser_ = std::move(other.browser_);
      target_ = std::move(other.target_);
      session_ = std::move(other.session_);
      context_ = std::move(other.context_);
    }
    return *this;
  }
  BrowserTab(const BrowserTab&) = delete;
  BrowserTab& operator=(const BrowserTab&) = delete;
  ~BrowserTab() { close(); }

  DevToolsReply call(const std::string& method, nlohmann::json params,
                     std::chrono::milliseconds timeout) const {
    return browser_->call(method, std::move(params), session_, timeout);
  }
  void post(const std::string& method, nlohmann::json params) const {
    browser_->post(method, std::move(params), session_);
  }
  void on_events(DevToolsConnection::EventHandler handler) const {
    browser_->on_events(session_, std::move(handler));
  }
  // Closes the page (ending a page that hangs); a browser that does not manage even that is
  // killed, to be started again by the next job. A tab that goes out of scope closes itself.
  void close();

  const std::string& session() const { return session_; }
  const std::string& context() const { return context_; }
  DevToolsConnection& browser() const { return *browser_; }
  bool browser_alive() const { return browser_->alive(); }

 private:
  BrowserTab(std::shared_ptr<DevToolsConnection> browser, std::string target, std::string session,
             std::string context)
      : browser_(std::move(browser)),
        target_(std::move(target)),
        session_(std::move(session)),
        context_(std::move(context)) {}

  std::shared_ptr<DevToolsConnection> browser_;
  std::string target_;
  std::string session_;
  std::string context_;  // disposed on close when not empty
};

// The remaining time until `deadline`, at least one millisecond.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline);

// The message of a Runtime.evaluate answer that threw; empty when it did not.
std::string evaluation_error(const DevToolsReply& reply);

}  // namespace quorv::service
