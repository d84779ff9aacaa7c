#pragma once
// An in-memory platform for unit tests: windows with settable geometry and failures, a main loop
// that runs queued tasks when the test says so, and recorders for everything the host asks of the
// desktop.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace quorv::fake {

class FakeMainLoop final : public MainLoop {
 public:
  bool post(std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  int run() override;
  bool quit(int exit_code) override;

  // Runs queued tasks (and the tasks they queue) until none is left; returns how many ran.
  int run_pending();
  std::optional<int> quit_code() const;
  bool accept_quit = true;

 private:
  std::thread::id main_thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> quit_code_;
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
  std::vector<std::string> scripts;
  // Failure switches: the next calls of that kind fail with this text.
  std::optional<std::string> fail_show, fail_hide, fail_focus, fail_resize, fail_move,
      fail_position, fail_size, fail_minimized_query, fail_unminimize;
};

class FakeWindowSystem final : public WindowSystem {
 public:
  void set_events(WindowEvents e) override { events = std::move(e); }
  void set_asset_provider(AssetProvider provider) override { assets = std::move(provider); }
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
  }
  std::vector<std::pair<std::string, std::string>> shown;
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
  // Each read takes the next scripted answer; the last one repeats.
  std::deque<Result<ClipboardRead>> answers;
  int reads = 0;

 private:
  std::mutex mutex_;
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
    return answer;
  }
  std::optional<std::filesystem::path> answer;
  std::optional<std::filesystem::path> last_start;
};

class FakeOpener final : public Opener {
 public:
  Status open(const std::string& target) override {
    opened.push_back(target);
    if (fail) return quorv::fail(*fail);
    return success();
  }
  Status reveal(const std::filesystem::path& path) override {
    revealed.push_back(path);
    if (fail) return quorv::fail(*fail);
    return success();
  }
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  std::optional<std::string> fail;
};

// A complete fake platform; the typed pointers reach the fakes behind the interfaces.
struct FakePlatform {
  explicit FakePlatform(std::filesystem::path root);
  Platform platform;
  FakeMainLoop* loop;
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
