#pragma once
#include <atomic>
#include <map>
#include <thread>

#include "platform/main_loop.hpp"
#include "platform/task_queue.hpp"

namespace quorv::gtk {

// The GTK main loop. Posted tasks wait in the task queue every backend runs, drained by an idle
// source of the default main context, so that the tasks still waiting when the loop ends can be
// dropped at once (a thread waiting for one of them learns it will never run) instead of lingering
// in GLib.
class GtkMainLoop final : public MainLoop {
 public:
  GtkMainLoop();
  ~GtkMainLoop() override;
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int run() override;
  bool quit(int exit_code) override;
  TimerId add_timer(std::chrono::milliseconds delay, bool repeat,
                    std::function<void()> task) override;
  void cancel_timer(TimerId id) override;
  void set_termination_handler(std::function<void()> handler) override;

 private:
  struct Timer;
  static int run_posted(void* self);
  static int fire_timer(void* timer);
  static int on_signal(void* self);
  void end();

  std::thread::id main_thread_;
  std::atomic<bool> running_{false};
  std::atomic<int> exit_code_{0};

  TaskQueue queue_;

  // Main thread only.
  bool quit_requested_ = false;
  TimerId next_timer_ = 1;
  std::map<TimerId, unsigned> timer_sources_;
  std::function<void()> on_termination_;
  unsigned signal_sources_[3] = {0, 0, 0};
};

}  // namespace quorv::gtk
