/*
 * Runs the thread's message pump and delivers posted tasks, timers and termination requests
 * through one hidden window. post puts a task in the TaskQueue and only sends the wake message
 * when the queue says one is needed; that message runs a batch on the main thread. Timers are
 * entries in a map keyed by TimerId, and the same id serves as the SetTimer id. run pumps until
 * WM_QUIT and then calls end, which closes the queue and kills the timers; the destructor calls
 * end again before destroying the window.
 */
#include "platform/win32/win32_main_loop.hpp"

#include <algorithm>

namespace quorv::win32 {
namespace {

// A private message in the WM_APP range that tells the window to run the queued tasks.
constexpr UINT kRunPosted = WM_APP + 1;

}  // namespace

// The loop belongs to the thread that builds it: its window receives messages only there, so run
// must be called on the same thread.
Win32MainLoop::Win32MainLoop() : main_thread_(std::this_thread::get_id()) {
  window_ = std::make_unique<MessageWindow>(
      [this](UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
        return on_message(message, wparam, lparam, result);
      },
      std::wstring{}, /*top_level=*/true);
}

Win32MainLoop::~Win32MainLoop() {
  // end runs before the window goes, so KillTimer still has a valid handle.
  end();
  window_.reset();
}

bool Win32MainLoop::post(std::function<void()> task) {
  // Queued means a wake message is already pending, so none is posted; Refused means the queue is
  // closed.
  switch (queue_.push(std::move(task))) {
    case TaskQueue::Pushed::Refused:
      return false;
    case TaskQueue::Pushed::Wake:
      PostMessageW(window_->handle(), kRunPosted, 0, 0);
      return true;
    case TaskQueue::Pushed::Queued:
      return true;
  }
  return true;
}

void Win32MainLoop::run_posted() {
  // Once a quit is asked for, nothing more runs: WM_QUIT comes only after every posted message,
  // and the tasks left over are dropped with the loop instead of running after the quit.
  queue_.run_batch([this] { return quit_requested_; });
}

bool Win32MainLoop::on_message(UINT message, WPARAM wparam, LPARAM, LRESULT& result) {
  switch (message) {
    case kRunPosted:
      run_posted();
      result = 0;
      return true;
    case WM_TIMER: {
      const auto it = timers_.find(static_cast<TimerId>(wparam));
      // A WM_TIMER already queued for a cancelled id: the timer is killed again and the message
      // ignored.
      if (it == timers_.end()) {
        KillTimer(window_->handle(), wparam);
        return true;
      }
      // Held here: the task may cancel its own timer.
      const std::shared_ptr<Timer> timer = it->second;
      // A one-shot timer is removed before its task runs, so the task can add timers; the
      // shared_ptr keeps the task alive if it cancels itself.
      if (!timer->repeat) {
        KillTimer(window_->handle(), wparam);
        timers_.erase(it);
      }
      timer->task();
      result = 0;
      return true;
    }
    case WM_CLOSE:
    case WM_ENDSESSION:
      // WM_ENDSESSION with FALSE means the session is not ending, so it is left to default
      // handling.
      if (message == WM_ENDSESSION && wparam == FALSE) return false;
      if (on_termination_) on_termination_();
      result = 0;
      return true;
    default:
      return false;
  }
}

int Win32MainLoop::run() {
  running_ = true;
  quit_requested_ = false;
  MSG message;
  int exit_code = 0;
  while (true) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage, and -1
    // on error.
    if (got == 0) {
      exit_code = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) {
      exit_code = 1;
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  running_ = false;
  end();
  return exit_code;
}

void Win32MainLoop::end() {
  queue_.close();
  if (window_) {
    for (const auto& [id, timer] : timers_) KillTimer(window_->handle(), id);
  }
  timers_.clear();
}

bool Win32MainLoop::quit(int exit_code) {
  // Once end has closed the queue, no quit is accepted.
  if (queue_.closed()) return false;
  if (is_main_thread()) {
    // On the main thread, a quit before run starts is refused.
    if (!running_) return false;
    quit_requested_ = true;
    PostQuitMessage(exit_code);
    return true;
  }
  // From another thread the quit is posted as a task, so it happens on the main thread; this
  // returns false if the queue refuses it.
  return post([this, exit_code] {
    quit_requested_ = true;
    PostQuitMessage(exit_code);
  });
}

TimerId Win32MainLoop::add_timer(std::chrono::milliseconds delay, bool repeat,
                                 std::function<void()> task) {
  const TimerId id = next_timer_++;
  // A delay of 0 ms becomes USER_TIMER_MINIMUM, and very long delays are capped at 0x7FFFFFFF ms.
  const auto interval = static_cast<UINT>(
      std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, 0x7FFFFFFF));
  timers_[id] = std::make_shared<Timer>(Timer{repeat, std::move(task)});
  SetTimer(window_->handle(), static_cast<UINT_PTR>(id), interval, nullptr);
  return id;
}

void Win32MainLoop::cancel_timer(TimerId id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  KillTimer(window_->handle(), static_cast<UINT_PTR>(id));
  timers_.erase(it);
}

void Win32MainLoop::set_termination_handler(std::function<void()> handler) {
  on_termination_ = std::move(handler);
}

}  // namespace quorv::win32
