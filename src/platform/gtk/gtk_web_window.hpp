/*
 * Wraps one top-level GTK window holding one WebKit web view. The constructor touches no GTK
 * object; open() builds both, and until then every checked call fails through alive(). When GTK
 * destroys the window, on_destroyed() marks it dead, nulls both widget pointers and has the system
 * drop it. Sizes and positions are GTK logical units times the window's integer scale factor.
 */
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/window_system.hpp"

namespace quorv::gtk {

class GtkWindowSystem;

class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(GtkWindowSystem& system, const WindowSpec& spec);
  // Destroys the widget only if GTK has not already done so; handlers are disconnected first, so
  // on_destroyed() does not call back into the system's map during teardown.
  ~GtkWebWindow() override;

  // Builds the GTK window and its web view and starts loading the page.
  Status open();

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

  // Null before open() and after destruction; the system skips such windows when choosing a
  // process peer.
  WebKitWebView* web_view() const { return view_; }
  GtkWindowSystem& system() const { return system_; }
  void on_destroyed();

 private:
  Status alive() const;
  bool has_state(GdkWindowState state) const;
  // 1 when no widget exists.
  int scale() const;

  GtkWindowSystem& system_;
  WindowSpec spec_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool destroyed_ = false;
};

// Monitors as the window system sees them, in physical pixels.
Monitor monitor_record(GdkMonitor* monitor);

}  // namespace quorv::gtk
