#pragma once
// Windows, monitors and the pointer. Every call runs on the main thread; other threads reach the
// window system through MainLoop::post.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.hpp"
#include "base/result.hpp"

namespace quorv {

struct WindowSpec {
  std::string label;
  std::string route;  // page address inside the bundle, e.g. "index.html#/convert-panel"
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalPosition> position;  // absent: centred on the screen
  bool resizable = true;
  bool decorations = false;
  bool transparent = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status minimize() = 0;
  virtual Status unminimize() = 0;
  virtual Status toggle_maximize() = 0;
  virtual Status close() = 0;
  virtual Status start_dragging() = 0;

  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_focused() const = 0;
  virtual Result<std::string> title() const = 0;
  // What the window is now, as far as the window system tells.
  virtual Result<bool> is_always_on_top() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_resizable() const = 0;
  virtual Result<bool> is_maximizable() const = 0;
  virtual Result<bool> is_minimizable() const = 0;
  virtual Result<bool> is_closable() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<bool> is_enabled() const = 0;

  virtual Result<double> scale_factor() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<PhysicalPosition> inner_position() const = 0;
  virtual Result<PhysicalSize> outer_size() const = 0;
  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Status set_size(LogicalSize size) = 0;
  virtual Status set_position(LogicalPosition position) = 0;
  virtual Status set_physical_position(PhysicalPosition position) = 0;
  virtual Status set_physical_size(PhysicalSize size) = 0;

  // The monitor the window is on now, if the window system can tell.
  virtual std::optional<Monitor> current_monitor() const = 0;

  // Runs a script in the window's page. Used by the bridge to answer calls and deliver events.
  virtual void evaluate_script(std::string script) = 0;
};

// What the window system tells the host about its windows; all callbacks run on the main thread.
struct WindowEvents {
  // A message the page posted through the bridge.
  std::function<void(const std::string& label, std::string_view message)> on_page_message;
  // A system close request (window menu, Alt+F4, taskbar). Return true to cancel the close.
  std::function<bool(const std::string& label)> on_close_requested;
  std::function<void(const std::string& label, PhysicalPosition)> on_moved;
  std::function<void(const std::string& label)> on_destroyed;
};

// One file of the page bundle, as served to the web views.
struct PageAsset {
  std::string mime_type;
  std::string body;
};
using AssetProvider = std::function<std::optional<PageAsset>(const std::string& path)>;

// How a backend's web view hands a page's messages to the host: what the page reads as its
// platform, and a script expression for the object whose postMessage(text) reaches the host.
struct PageTransport {
  std::string platform;        // "linux", "windows"
  std::string message_target;  // e.g. "window.webkit.messageHandlers.quorv"
};

// Tells the window's own page apart from frames of other origins embedded in it, which can reach
// the same raw message handler. The shell supplies one; each backend runs its script in the
// bundle's pages (top frame, before any page script) and passes every message through accept().
// Main thread only.
class PageGuard {
 public:
  virtual ~PageGuard() = default;
  // The script for the page of the window `label`; each call starts a new page of that window.
  virtual std::string bootstrap_script(const std::string& label,
                                       const PageTransport& transport) = 0;
  // The message without its mark when the window's own page sent it; nothing otherwise.
  virtual std::optional<std::string_view> accept(const std::string& label,
                                                 std::string_view message) = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Installed once at start-up, before the first window.
  virtual void set_events(WindowEvents events) = 0;
  virtual void set_asset_provider(AssetProvider provider) = 0;
  // Without a guard, pages get no bootstrap and every message is refused.
  virtual void set_page_guard(std::shared_ptr<PageGuard> guard) = 0;

  virtual Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) = 0;
  virtual std::shared_ptr<Window> find_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;

  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  virtual Result<PhysicalPosition> cursor_position() const = 0;
};

}  // namespace quorv
