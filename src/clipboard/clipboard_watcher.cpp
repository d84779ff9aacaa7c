#include "clipboard/clipboard_watcher.hpp"

#include "clipboard/classify.hpp"

namespace quorv {

void ClipboardWatcher::run(const std::function<bool(std::chrono::milliseconds)>& wait,
                           std::chrono::milliseconds interval) {
  while (wait(interval)) run_cycle();
}

void ClipboardWatcher::record_failure(const std::string& description) {
  ++failures_;
  if (failures_ == 1 || failures_ % 20 == 0) {
    services_.log.error("clipboard", "读取失败 (第" + std::to_string(failures_) + "次)",
                        description);
  }
}

void ClipboardWatcher::run_cycle() {
  // A settings holder that failed counts as all on.
  const AppSettings settings = services_.state.settings.get().value_or(AppSettings{});
  if (!settings.clipboard_listening) return;

  auto read = services_.platform.clipboard->read();
  if (!read) {
    record_failure(read.error());
    return;
  }
  if (read.value().kind == ClipboardRead::Kind::NoText) {
    record_failure(kClipboardNoTextText);
    return;
  }
  failures_ = 0;
  // Content its owner marked private is passed over like an unchanged text: never compared,
  // classified, stored or sent, and it does not replace the previous text.
  if (read.value().kind == ClipboardRead::Kind::Private) return;

  std::string& text = read.value().text;
  if (text == previous_text_) return;
  previous_text_ = std::move(text);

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
