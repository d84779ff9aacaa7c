#pragma once
// The event loop of the main thread and the way other threads get work onto it.
#include <functional>

namespace quorv {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Queues a task for the main thread; safe from any thread. Returns false once the loop has ended
  // and the task will never run.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool is_main_thread() const = 0;
  // Runs until quit(); returns the exit code given to quit().
  virtual int run() = 0;
  // Asks the loop to end with the code; returns false if the request could not be delivered.
  virtual bool quit(int exit_code) = 0;
};

}  // namespace quorv
