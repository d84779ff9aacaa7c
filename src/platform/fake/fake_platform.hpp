#pragma once
// An in-memory platform for unit tests: windows with settable geometry and failures, a main loop
// that runs queued tasks when the test says so, and recorders for everything the host asks of the
// desktop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/task_queue.hpp"

namespace quorv::fake {

class FakeMainLoop final : public MainLoop {
 public:
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int run() override;
  bool quit(int exit_code) override;
  TimerId add_timer(std::chrono::milliseconds delay, bool repeat,
                    std::function<void()> task) override;
  void cancel_timer(TimerId id) override;
  void set_termination_handler(std::function<void()> handler) override {
    termination_handler = std::move(handler);
  }

  // Runs queued tasks (and the tasks they queue) until none is left or a quit is asked, by the
  // queue every backend runs; returns how many ran.
  int run_pending();
  std::optional<int> quit_code() const;
  bool accept_quit = true;

  // The fake clock: moves time forward, running each timer as it falls due (in time order) and
  // the tasks queued meanwhile.
  void advance(std::chrono::milliseconds duration);
  std::chrono::milliseconds now() const { return now_; }
  // Delays of the timers waiting now, in the order they were added.
  std::vector<std::chrono::milliseconds> timer_delays() const;

  // What the real loop does when run() returns: queued tasks and timers are dropped, later posts
  // refused.
  void end();

  std::function<void()> termination_handler;

 private:
  struct Timer {
    std::chrono::milliseconds due;
    std::chrono::milliseconds delay;
    bool repeat;
    std::function<void()> task;
  };
  std::thread::id main_thread_ = std::this_thread::get_id();
  TaskQueue queue_;
  mutable std::mutex mutex_;  // guards quit_code_
  std::optional<int> quit_code_;
  // Main thread only.
  std::chrono::milliseconds now_{0};
  TimerId next_timer_ = 1;
  std::map<TimerId, Timer> timers_;
};

// A task runner that runs nothing by itself: tests look at what was submitted, in order, and run
// the tasks on their own thread when they choose.
class ManualTaskRunner final : public TaskRunner {
 public:
  bool submit(std::string name, BackgroundTask task) override;
  void stop() override;
  std::stop_token stop_token() const override { return stop_source_.get_token(); }

  std::vector<std::string> names() const;
  // Runs (and removes) the first waiting task of that name; false when there is none.
  bool run(const std::string& name);
  // Called with each name as it is submitted.
  std::function<void(const std::string&)> on_submit;

 private:
  std::stop_source stop_source_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, BackgroundTask>> waiting_;
  bool stopped_ = false;
};

class FakeWindowSystem;

class FakeWindow final : public Window {
 public:
  FakeWindow(FakeWindowSystem& system, WindowSpec spec);

  const std::string& label() const override { return spec.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status start_dragging() override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override { return maximized; }
  Result<bool> is_visible() const override { return visible; }
  Result<bool> is_focused() const override { return focused; }
  Result<std::string> title() const override { return spec.title; }
  Result<bool> is_always_on_top() const override { return spec.always_on_top; }
  Result<bool> is_decorated() const override { return spec.decorations; }
  Result<bool> is_resizable() const override { return spec.resizable; }
  Result<bool> is_maximizable() const override { return spec.resizable; }
  Result<bool> is_minimizable() const override { return true; }
  Result<bool> is_closable() const override { return closable; }
  Result<bool> is_fullscreen() const override { return fullscreen; }
  Result<bool> is_enabled() const override { return enabled; }
  Result<double> scale_factor() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override { return outer_position(); }
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override { return outer_size(); }
  Status set_size(LogicalSize size) override;
  Status set_position(LogicalPosition position) override;
  Status set_physical_position(PhysicalPosition position) override;
  Status set_physical_size(PhysicalSize size) override;
  std::optional<Monitor> current_monitor() const override;
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }

  FakeWindowSystem& system;
  WindowSpec spec;
  PhysicalPosition position;  // physical, outer
  PhysicalSize size;          // physical, outer
  bool visible = true;
  bool focused = true;
  bool minimized = false;
  bool maximized = false;
  bool closed = false;
  bool closable = true;
  bool fullscreen = false;
  bool enabled = true;
  std::vector<std::string> scripts;
  // Failure switches: the next calls of that kind fail with this text.
  std::optional<std::string> fail_show, fail_hide, fail_focus, fail_resize, fail_move,
      fail_position, fail_size, fail_minimized_query, fail_unminimize;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  void set_events(WindowEvents e) override { events = std::move(e); }
  void set_asset_provider(AssetProvider provider) override { assets = std::move(provider); }
  void set_page_guard(std::shared_ptr<PageGuard> g) override { guard = std::move(g); }
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  std::shared_ptr<Window> find_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  std::vector<Monitor> monitors() const override { return monitor_list; }
  std::optional<Monitor> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;

  std::shared_ptr<FakeWindow> window(const std::string& label) const;
  void destroy(const std::string& label);
  // The monitor that holds a window's top-left corner, like a real window system would answer.
  std::optional<Monitor> monitor_at(PhysicalPosition p) const;

  WindowEvents events;
  AssetProvider assets;
  std::shared_ptr<PageGuard> guard;
  std::vector<Monitor> monitor_list;
  std::optional<std::size_t> primary_index = 0;
  std::optional<PhysicalPosition> cursor;  // nullopt: the pointer cannot be read
  std::optional<std::string> fail_create;
  std::vector<WindowSpec> created;  // every creation, in order
  std::map<std::string, std::shared_ptr<FakeWindow>> windows;
};

class FakeMessageBox final : public MessageBox {
 public:
  void show_error(const std::string& caption, const std::string& text) override {
    shown.push_back({caption, text});
    // The real box runs a nested loop until the user closes it.
    if (while_open) while_open();
  }
  std::vector<std::pair<std::string, std::string>> shown;
  std::function<void()> while_open;
};

class FakeRuntime final : public WebviewRuntime {
 public:
  Result<std::string> version() const override {
    if (!installed) return fail("runtime not found");
    return version_text;
  }
  std::string short_name() const override { return "WebView2"; }
  std::string full_name() const override { return "Microsoft Edge WebView2"; }
  std::string install_hint() const override { return "\n\nhint"; }
  std::uint32_t minimum_major() const override { return 90; }
  std::optional<std::uint32_t> minimum_minor() const override { return std::nullopt; }
  bool installed = true;
  std::string version_text = "120.0.2210.91";
};

class FakeFolders final : public KnownFolders {
 public:
  explicit FakeFolders(std::filesystem::path root) : root_(std::move(root)) {}
  Result<std::filesystem::path> path(KnownFolder folder) const override;
  // The system cannot tell the Downloads folder.
  bool downloads_unknown = false;

 private:
  std::filesystem::path root_;
};

class FakeSingleInstance final : public SingleInstance {
 public:
  Result<InstanceRole> acquire(const std::string&, int, char**,
                               std::function<void()> on_second_start) override {
    second_start = std::move(on_second_start);
    return role;
  }
  InstanceRole role = InstanceRole::Primary;
  std::function<void()> second_start;
};

class FakeClipboard final : public Clipboard {
 public:
  Result<ClipboardRead> read() override;
  bool watch_changes(std::function<void()> on_change) override;
  // What the system would do on a copy: calls the watching callback, if any (main thread).
  void notify_change();
  // False: a system without change notices; watch_changes refuses and keeps no callback.
  bool tells_changes = true;
  std::function<void()> change_listener;

  // Each read takes the next scripted answer; the last one repeats.
  std::deque<Result<ClipboardRead>> answers;
  // The one answer of every read from now on; safe while a watcher reads on its own thread.
  void set_answer(Result<ClipboardRead> answer);
  int reads = 0;

  // While held, reads wait (like a clipboard owner that is slow to answer) until release(), or
  // give up after `hold_limit` with the timeout text of a real read.
  void hold();
  void release();
  // How many reads are waiting in hold right now, and how many there were in all; safe from any
  // thread while the watcher reads on its own.
  int waiting() const;
  int read_count() const;
  std::chrono::milliseconds hold_limit{5000};

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  int waiting_ = 0;
};

class FakeTray final : public Tray {
 public:
  Status create(const TraySpec& spec) override;
  void remove(const std::string& id) override { icons.erase(id); }
  bool exists(const std::string& id) const override { return icons.contains(id); }
  std::map<std::string, TraySpec> icons;
  std::optional<std::string> fail_create;
  int creations = 0;
};

class FakeHotkeys final : public Hotkeys {
 public:
  void set_handler(std::function<void(const KeyCombo&)> on_pressed) override {
    handler = std::move(on_pressed);
  }
  Status register_combo(const KeyCombo& combo) override;
  Status unregister_all() override;
  std::function<void(const KeyCombo&)> handler;
  std::vector<KeyCombo> registered;
  std::vector<KeyCombo> taken;  // combinations another program holds
  std::optional<std::string> fail_unregister;
};

class FakeAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() const override { return enabled; }
  Status enable() override {
    enabled = true;
    return success();
  }
  Status disable() override {
    enabled = false;
    return success();
  }
  bool enabled = false;
};

class FakeFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pick_folder(
      const std::optional<std::filesystem::path>& start) override {
    last_start = start;
    ++shown;
    // The real picker runs a nested loop: whatever the window system delivers meanwhile runs here.
    if (while_open) while_open();
    return answer;
  }
  std::optional<std::filesystem::path> answer;
  std::optional<std::filesystem::path> last_start;
  std::function<void()> while_open;
  int shown = 0;
};

class FakeOpener final : public Opener {
 public:
  Result<LaunchAnswer> open_file(const std::filesystem::path& path) override {
    opened.push_back(path.string());
    return outcome();
  }
  Result<LaunchAnswer> open_address(const std::string& address) override {
    opened.push_back(address);
    return outcome();
  }
  Result<LaunchAnswer> reveal(const std::filesystem::path& path) override {
    revealed.push_back(path);
    return outcome();
  }
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  std::optional<std::string> fail;  // the request cannot be made: the system's text
  bool declined = false;            // the system was asked and did not succeed

 private:
  Result<LaunchAnswer> outcome() const {
    if (fail) return quorv::fail(*fail);
    return declined ? LaunchAnswer::Declined : LaunchAnswer::Started;
  }
};

// A complete fake platform; the typed pointers reach the fakes behind the interfaces.
struct FakePlatform {
  explicit FakePlatform(std::filesystem::path root);
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;
  Platform platform;
  FakeMainLoop* loop;
  TaskRunner* tasks;  // a real thread pool unless a test swaps in a ManualTaskRunner
  FakeWindowSystem* windows;
  FakeMessageBox* message_box;
  FakeRuntime* runtime;
  FakeFolders* folders;
  FakeSingleInstance* single_instance;
  FakeClipboard* clipboard;
  FakeTray* tray;
  FakeHotkeys* hotkeys;
  FakeAutostart* autostart;
  FakeFolderPicker* folder_picker;
  FakeOpener* opener;
};

}  // namespace quorv::fake
