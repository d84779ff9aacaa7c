#include "platform/stop_notice.hpp"

#include <mutex>
#include <utility>

namespace quorv {

// Runs on_stop from the stop callback, then disposes of the callback from inside it.
struct StopNotice::Runner {
  std::shared_ptr<State> state;
  void operator()() noexcept;
};

struct StopNotice::State {
  // Recursive: when the stop came first, the callback runs inside its own construction, which holds
  // this lock on the same thread.
  std::recursive_mutex mutex;
  std::stop_token stop;
  std::function<void()> on_stop;
  bool ran = false;         // the stop callback has begun
  bool owner_gone = false;  // the notice was destroyed: on_stop must not run any more
  std::unique_ptr<std::stop_callback<Runner>> callback;
};

void StopNotice::Runner::operator()() noexcept {
  auto kept = state;  // this Runner may be destroyed below; the state must outlive that
  std::unique_ptr<std::stop_callback<Runner>> self;
  {
    std::lock_guard lock(kept->mutex);
    kept->ran = true;
    if (!kept->owner_gone) kept->on_stop();
    // A stop callback runs once; it is of no further use. Null when it ran inside its own
    // construction (the stop came first), where it never registered: the constructor keeps it.
    self = std::move(kept->callback);
  }
  // Destroying the stop callback from inside itself, on the stopping thread, never waits. Nothing
  // of this Runner is touched after it.
  self.reset();
}

StopNotice::StopNotice(const std::stop_token& stop, std::function<void()> on_stop)
    : state_(std::make_shared<State>()) {
  state_->stop = stop;
  state_->on_stop = std::move(on_stop);
  // Held while the callback is made, so that a stop on another thread waits until the callback is
  // in place to be disposed of. When the stop came first the runner has already run inside the
  // construction and the callback holds nothing to undo; it goes with the notice.
  std::lock_guard lock(state_->mutex);
  state_->callback = std::make_unique<std::stop_callback<Runner>>(stop, Runner{state_});
}

StopNotice::~StopNotice() {
  std::unique_ptr<std::stop_callback<Runner>> callback;
  {
    std::lock_guard lock(state_->mutex);
    state_->owner_gone = true;
    // Once the stop has begun its callback will run (or has run) on the stopping thread and
    // dispose of itself there. Before that, it is still registered and leaves the ordinary way.
    // (A stop beginning in this very instant can still make that removal wait on the library's
    // semaphore; the window is a few instructions wide instead of every stop.)
    if (state_->ran || !state_->stop.stop_requested()) callback = std::move(state_->callback);
  }
  callback.reset();
  // The callback keeps the state alive until it has disposed of itself.
}

}  // namespace quorv
