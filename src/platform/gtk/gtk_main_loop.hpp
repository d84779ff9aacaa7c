#pragma once
#include <atomic>
#include <thread>

#include "platform/main_loop.hpp"

namespace quorv::gtk {

// The GTK main loop. Tasks from other threads go through the default main context, which is
// thread-safe; tasks posted after the loop ended are dropped.
class GtkMainLoop final : public MainLoop {
 public:
  GtkMainLoop();
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int run() override;
  bool quit(int exit_code) override;

 private:
  std::thread::id main_thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace quorv::gtk
