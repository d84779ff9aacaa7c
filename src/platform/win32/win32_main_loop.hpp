#pragma once
#include "platform/win32/win32_api.hpp"

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "platform/main_loop.hpp"
#include "platform/task_queue.hpp"
#include "platform/win32/win32_message_window.hpp"

namespace quorv::win32 {

// The thread's message pump. Posted tasks wait in the task queue every backend runs and a message
// to a hidden window wakes the pump, so that tasks still queued when the loop ends are dropped at
// once.
// Timers are SetTimer timers of the same window. The window is a hidden top-level one: a plain
// `taskkill` (WM_CLOSE) and the end of the session reach it and end the program in order.
class Win32MainLoop final : public MainLoop {
 public:
  Win32MainLoop();
  ~Win32MainLoop() override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int run() override;
  bool quit(int exit_code) override;
  TimerId add_timer(std::chrono::milliseconds delay, bool repeat,
                    std::function<void()> task) override;
  void cancel_timer(TimerId id) override;
  void set_termination_handler(std::function<void()> handler) override;

 private:
  struct Timer {
    bool repeat;
    std::function<void()> task;
  };
  bool on_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void run_posted();
  void end();

  std::thread::id main_thread_;
  std::unique_ptr<MessageWindow> window_;
  std::atomic<bool> running_{false};

  TaskQueue queue_;

  // Main thread only.
  bool quit_requested_ = false;
  TimerId next_timer_ = 1;
  std::map<TimerId, std::shared_ptr<Timer>> timers_;
  std::function<void()> on_termination_;
};

}  // namespace quorv::win32
