#pragma once
// One top-level window of the program: frameless (the page draws its own header), with the DWM
// shadow, resizable by its edges when allowed, sized in logical pixels times its monitor's scale.
// Its client area belongs to a web content (see win32_web_content.hpp).
#include "platform/win32/win32_api.hpp"

#include <memory>
#include <string>

#include "platform/win32/win32_web_content.hpp"
#include "platform/window_system.hpp"

namespace quorv::win32 {

// What a window needs of the window system that made it. Main thread only.
class WindowOwner {
 public:
  virtual const WindowEvents& events() const = 0;
  virtual PageGuard* page_guard() const = 0;
  // The window is gone (its handle destroyed): drop it and tell the host.
  virtual void forget(const std::string& label) = 0;

 protected:
  ~WindowOwner() = default;
};

class Win32Window final : public Window {
 public:
  Win32Window(WindowOwner& owner, const WindowSpec& spec);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window of class `window_class`, gives its client area to a web content from
  // `make_content`, and shows it if its WindowSpec says so. On failure nothing is left behind and
  // no event was sent.
  Status open(const std::wstring& window_class, const WebContentFactory& make_content,
              const AssetProvider& assets);

  static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);
  HWND handle() const { return window_; }
  // Why the window has no page, when its web view could not be made; empty otherwise.
  const std::string& failure() const { return failure_; }

  const std::string& label() const override { return spec_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status minimize() override;
  Status unminimize() override;
  Status toggle_maximize() override;
  Status close() override;
  Status start_dragging() override;
  Result<bool> is_minimized() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_focused() const override;
  Result<std::string> title() const override;
  Result<bool> is_always_on_top() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_resizable() const override;
  Result<bool> is_maximizable() const override;
  Result<bool> is_minimizable() const override;
  Result<bool> is_closable() const override;
  Result<bool> is_fullscreen() const override;
  Result<bool> is_enabled() const override;
  Result<double> scale_factor() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalPosition> inner_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Status set_size(LogicalSize size) override;
  Status set_position(LogicalPosition position) override;
  Status set_physical_position(PhysicalPosition position) override;
  Status set_physical_size(PhysicalSize size) override;
  std::optional<Monitor> current_monitor() const override;
  void evaluate_script(std::string script) override;

 private:
  bool on_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void on_handle_destroyed();
  void deliver_page_message(std::string_view raw);
  void show_failure(const std::string& reason);
  void paint_failure();
  LRESULT hit_test(POINT screen) const;
  void extend_frame_for_shadow() const;
  Status alive() const;
  Result<bool> has_style(LONG_PTR bits, int index) const;
  double scale() const;
  // The least physical size the window may have now (its monitor's scale), if it has a minimum.
  std::optional<SIZE> minimum_physical_size() const;

  WindowOwner& owner_;
  WindowSpec spec_;
  HWND window_ = nullptr;
  std::unique_ptr<WebContent> content_;
  std::string failure_;
};

}  // namespace quorv::win32
