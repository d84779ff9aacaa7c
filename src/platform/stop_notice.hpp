#pragma once
// Something to do when a stop token fires — wake a waiting thread, cancel a transfer — that can be
// given up from the waiting thread without ever hanging there.
//
// std::stop_callback's destructor, on a thread other than the one that requested the stop, waits
// for the callback to finish through a semaphore. The C++ library of the Windows build has no
// futex and waits on that semaphore through a shared condition variable that can miss the wake-up
// for good; a thread woken by its own stop callback and leaving at once then never returns, and the
// program never ends. A StopNotice hands its std::stop_callback to the stopping thread instead,
// which disposes of it from inside the callback, where destruction never waits.
#include <functional>
#include <memory>
#include <stop_token>

namespace quorv {

class StopNotice {
 public:
  // `on_stop` runs once when `stop` fires, on the thread that requests the stop, or here at once
  // when the stop was already requested. It runs under a lock of the notice's own: whoever destroys
  // the notice must not hold anything `on_stop` takes.
  StopNotice(const std::stop_token& stop, std::function<void()> on_stop);
  // Once this returns, `on_stop` is not running and will not run.
  ~StopNotice();
  StopNotice(const StopNotice&) = delete;
  StopNotice& operator=(const StopNotice&) = delete;

 private:
  struct State;
  struct Runner;
  std::shared_ptr<State> state_;
};

}  // namespace quorv
