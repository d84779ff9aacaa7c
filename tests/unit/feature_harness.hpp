#pragma once
// The host assembled on the fake platform for the host-feature tests: state, log, events, windows
// and an "observer" window that listens to every host event.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_services.hpp"
#include "core/download_folders.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/bridge_message.hpp"
#include "unique_temp_dir.hpp"

namespace quorv::testing {

inline std::filesystem::path make_temp_dir() { return make_unique_temp_dir("quorv-features-"); }

class FeatureHarness {
 public:
  FeatureHarness()
      : root(make_temp_dir()),
        fake(root),
        events(*fake.loop, *fake.windows),
        windows(
            *fake.loop, *fake.windows, log, events,
            [this](const std::string& message) { startup_errors.push_back(message); },
            [](std::chrono::milliseconds, std::function<void()> task) { task(); }),
        services{state,  fake.platform, log,
                 events, windows,       [this](int code) { exit_codes.push_back(code); }} {
    WindowSpec spec;
    spec.label = "observer";
    (void)fake.windows->create_window(spec);
    fake.windows->created.clear();
    for (const char* event :
         {"clipboard-detected", "update-available", "convert-shortcut", "auto-parse-link"}) {
      events.listen("observer", event);
    }
  }
  ~FeatureHarness() {
    // Background tasks use what follows; they end first, as they do when the program quits.
    fake.tasks->stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // Runs the main-thread queue and answers the events the observer received since the last call.
  std::vector<std::string> take_events() {
    fake.loop->run_pending();
    auto window = fake.windows->window("observer");
    std::vector<std::string> scripts = std::move(window->scripts);
    window->scripts.clear();
    return scripts;
  }
  static std::string event(const std::string& name, const Json& payload) {
    return event_script(name, payload);
  }

  std::vector<std::string> labels_created() const {
    std::vector<std::string> labels;
    for (const auto& spec : fake.windows->created) labels.push_back(spec.label);
    return labels;
  }

  std::filesystem::path root;
  AppState state;
  fake::FakePlatform fake;
  RecordingLog log;
  DownloadFolders download_folders{root / "appdata" / "host" / "download-folders.json", log};
  EventHub events;
  AppWindows windows;
  AppServices services;
  std::vector<std::string> startup_errors;
  std::vector<int> exit_codes;
};

inline ClipboardRead text(std::string t) { return {ClipboardRead::Kind::Text, std::move(t)}; }
inline ClipboardRead picture() { return {ClipboardRead::Kind::NoText, ""}; }
inline ClipboardRead private_text(std::string t) {
  return {ClipboardRead::Kind::Private, std::move(t)};
}

inline ClipboardRead own_text(std::string t) { return {ClipboardRead::Kind::Own, std::move(t)}; }

}  // namespace quorv::testing
