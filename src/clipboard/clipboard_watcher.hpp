#pragma once
// The clipboard watcher: twice a second, and at once when the system tells of a copy, it reads the
// clipboard's text and, when the text changed, classifies it, stores the detection, tells every
// window and brings a window forward.
//
// Where the system tells of every copy, a cycle after a quiet one (the clipboard unchanged since,
// listening on, the read answered) could only repeat it, so the watcher does not wake for it: it
// sleeps until the next notice, for at most kQuietCycles cycles, and counts the failures the
// skipped cycles would have counted (a picture or an empty clipboard still reads "读取失败" at the
// first and every twentieth cycle, on time). An idle program then wakes about twice a minute
// instead of twice a second.
#include <chrono>
#include <functional>
#include <string>

#include "core/app_services.hpp"

namespace quorv {

inline constexpr auto kClipboardCycle = std::chrono::milliseconds(500);
// The longest sleep over a quiet clipboard, in cycles: the clipboard is read again after it even
// without a notice, in case a copy went untold.
inline constexpr int kQuietCycles = 60;

// Descriptions written into the "读取失败" line for each way a read can fail.
inline constexpr const char* kClipboardNoTextText =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";

class ClipboardWatcher {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `told_of_changes`: the system tells of every copy (the wait below ends at each notice), so a
  // quiet clipboard need not be polled every cycle.
  explicit ClipboardWatcher(AppServices& services, bool told_of_changes = false)
      : services_(services), told_of_changes_(told_of_changes) {}

  // One cycle after the wait: read, compare, classify, store, send, show.
  void run_cycle();

  // Repeats wait-then-cycle while `wait` answers true. `wait` is given `interval`, or a multiple
  // of it over a quiet clipboard, and must end early at a change notice; `now` tells how long it
  // waited. The real thread passes the notice-cut wait and the steady clock; tests pass fakes.
  void run(const std::function<bool(std::chrono::milliseconds)>& wait,
           std::chrono::milliseconds interval = kClipboardCycle,
           const Clock& now = std::chrono::steady_clock::now);

  int failure_count() const { return failures_; }

 private:
  // What the last cycle ended with, as far as the next cycles over the same clipboard go.
  enum class Outcome {
    Unsettled,  // listening off, a failed read, or not told of changes: the next cycle must run
    Text,       // a text (new or not) or private content: the same again is no change
    NoText,     // nothing to read: the same again counts one more failure
  };

  void record_failure(const std::string& description);
  void announce(const ClipboardDetection& detection, bool float_notify);
  // Cycles that can be slept through after the last one (0: wait one cycle and run it).
  int quiet_cycles() const;
  // The skipped cycles' part: failures they would have counted and logged.
  void account_skipped(int cycles);

  AppServices& services_;
  bool told_of_changes_;
  std::string previous_text_;
  int failures_ = 0;
  Outcome outcome_ = Outcome::Unsettled;
};

}  // namespace quorv
