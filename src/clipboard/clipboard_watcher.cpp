#include "clipboard/clipboard_watcher.hpp"

#include <algorithm>
#include <cstdint>

#include "clipboard/classify.hpp"

namespace quorv {

void ClipboardWatcher::run(const std::function<bool(std::chrono::milliseconds)>& wait,
                           std::chrono::milliseconds interval, const Clock& now) {
  for (;;) {
    const int skippable = quiet_cycles();
    if (skippable == 0) {
      if (!wait(interval)) return;
    } else {
      // Sleep through the cycles that could only repeat the last one; the cycle after them, or
      // the first after a notice, runs for real.
      const auto started = now();
      if (!wait(interval * (skippable + 1))) return;
      const auto passed = static_cast<int>(std::min<std::int64_t>(
          (now() - started) / interval, static_cast<std::int64_t>(skippable) + 1));
      account_skipped(passed - 1);
    }
    run_cycle();
  }
}

int ClipboardWatcher::quiet_cycles() const {
  switch (outcome_) {
    case Outcome::Unsettled:
      return 0;
    case Outcome::Text:
      return kQuietCycles - 1;
    case Outcome::NoText:
      // Wake for the cycle whose failure is logged (every twentieth).
      return std::min(kQuietCycles, 20 - failures_ % 20) - 1;
  }
  return 0;
}

void ClipboardWatcher::account_skipped(int cycles) {
  if (outcome_ != Outcome::NoText) return;
  for (int i = 0; i < cycles; ++i) record_failure(kClipboardNoTextText);
}

void ClipboardWatcher::record_failure(const std::string& description) {
  ++failures_;
  if (failures_ == 1 || failures_ % 20 == 0) {
    services_.log.error("clipboard", "读取失败 (第" + std::to_string(failures_) + "次)",
                        description);
  }
}

void ClipboardWatcher::run_cycle() {
  outcome_ = Outcome::Unsettled;
  // A settings holder that failed counts as all on.
  const AppSettings settings = services_.state.settings.get().value_or(AppSettings{});
  // Listening off stays on the half-second cycle: switching it on is told by no notice, and the
  // first cycle after it must read at once.
  if (!settings.clipboard_listening) return;

  auto read = services_.platform.clipboard->read();
  if (!read) {
    record_failure(read.error());
    return;
  }
  if (read.value().kind == ClipboardRead::Kind::NoText) {
    record_failure(kClipboardNoTextText);
    if (told_of_changes_) outcome_ = Outcome::NoText;
    return;
  }
  failures_ = 0;
  if (told_of_changes_) outcome_ = Outcome::Text;
  // Content its owner marked private is passed over like an unchanged text: never compared,
  // classified, stored or sent, and it does not replace the previous text.
  if (read.value().kind == ClipboardRead::Kind::Private) return;

  std::string& text = read.value().text;
  if (text == previous_text_) return;
  previous_text_ = std::move(text);
  // The program's own copy (part of the user's text in the panel, the rich-text copy) is the
  // user's work already in front of them: it is remembered as seen, never detected or offered.
  if (read.value().kind == ClipboardRead::Kind::Own) return;

  const auto hosts = services_.state.share_hosts.get().value_or(std::vector<std::string>{});
  const auto detection = classifyClipboardText(previous_text_, hosts);
  if (!detection) return;
  announce(*detection, settings.float_notify);
}

void ClipboardWatcher::announce(const ClipboardDetection& detection, bool float_notify) {
  // A detection that cannot be stored is still sent and shown.
  (void)services_.state.clipboard.set(detection);
  services_.events.emit("clipboard-detected", to_json(detection));
  if (!float_notify) return;
  if (detection.kind == "link") {
    services_.windows.show_convert_panel();
  } else {
    services_.windows.show_float_notify();
  }
}

}  // namespace quorv
