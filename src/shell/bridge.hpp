#pragma once
// Connects the pages to the command registry: reads each page message, dispatches it and sends the
// one answer back to the window it came from.
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/main_loop.hpp"
#include "platform/window_system.hpp"
#include "shell/command_registry.hpp"

namespace quorv {

class Bridge {
 public:
  // Messages waiting for a dialog to close may take this much memory; later ones are refused.
  static constexpr std::size_t kMaxWaitingBytes = std::size_t{256} << 20;

  Bridge(MainLoop& loop, WindowSystem& windows, const CommandRegistry& commands)
      : loop_(loop), windows_(windows), commands_(commands) {}
  ~Bridge() { *alive_ = false; }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Main thread: a message posted by the page of window `label`.
  void on_page_message(const std::string& label, std::string_view message);

  // While a hold lasts, page messages wait, in the order they arrived, instead of running; they
  // run once the last hold ends. Commands run one at a time: a command that shows a dialog runs a
  // nested loop, and what the window system delivers meanwhile must not start another command.
  // Every command holds the bridge while it runs; a dialog shown outside any command (the
  // start-up error) takes a hold of its own. Main thread.
  class [[nodiscard]] Hold {
   public:
    explicit Hold(Bridge& bridge) : bridge_(&bridge) { ++bridge.holds_; }
    Hold(Hold&& other) noexcept : bridge_(std::exchange(other.bridge_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (bridge_) bridge_->release();
    }

   private:
    Bridge* bridge_;
  };
  Hold hold() { return Hold(*this); }

 private:
  void dispatch(const std::string& label, std::string_view message);
  void answer(const std::string& label, std::int64_t id, Result<Json> result);
  void release();
  void run_waiting();

  MainLoop& loop_;
  WindowSystem& windows_;
  const CommandRegistry& commands_;
  int holds_ = 0;
  std::deque<std::pair<std::string, std::string>> waiting_;  // label, message
  std::size_t waiting_bytes_ = 0;
  bool run_posted_ = false;
  // Answers come back from other threads through the main loop; one that arrives after the bridge
  // is gone is dropped. Read and cleared on the main thread only.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorv
