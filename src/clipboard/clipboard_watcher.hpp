#pragma once
// The clipboard watcher: twice a second, and at once when the system tells of a copy, it reads the
// clipboard's text and, when the text changed, classifies it, stores the detection, tells every
// window and brings a window forward.
#include <chrono>
#include <functional>
#include <string>

#include "core/app_services.hpp"

namespace quorv {

inline constexpr auto kClipboardCycle = std::chrono::milliseconds(500);

// Descriptions written into the "读取失败" line for each way a read can fail.
inline constexpr const char* kClipboardNoTextText =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";

class ClipboardWatcher {
 public:
  explicit ClipboardWatcher(AppServices& services) : services_(services) {}

  // One cycle after the wait: read, compare, classify, store, send, show.
  void run_cycle();

  // Repeats wait-then-cycle while `wait` answers true; `wait` is given `interval` each time. The
  // real thread passes a wait that a change notice cuts short; tests pass a fake clock.
  void run(const std::function<bool(std::chrono::milliseconds)>& wait,
           std::chrono::milliseconds interval = kClipboardCycle);

  int failure_count() const { return failures_; }

 private:
  void record_failure(const std::string& description);
  void announce(const ClipboardDetection& detection, bool float_notify);

  AppServices& services_;
  std::string previous_text_;
  int failures_ = 0;
};

}  // namespace quorv
