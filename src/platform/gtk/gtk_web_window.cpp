#include "platform/gtk/gtk_web_window.hpp"

#include <gdk/gdkx.h>
// Xlib defines Status as a macro; the host uses the name for its own result type.
#undef Status

#include <cmath>
#include <memory>

#include "platform/gtk/gtk_window_system.hpp"
#include "quorv/app_config.hpp"

namespace quorv::gtk {
namespace {

// The page's own frame posts through WebKit's script message handler "quorv".
const PageTransport kTransport{"linux", "window.webkit.messageHandlers.quorv"};

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  auto* system = &window->system();
  if (system->events().on_close_requested) {
    return system->events().on_close_requested(window->label()) ? TRUE : FALSE;
  }
  return FALSE;
}

// The engine's own menu (Back, Forward, Reload, which throws the panel's state away) never shows:
// text fields get the pages' own edit menu, which the page opens from its contextmenu event before
// the engine gets here; everything else gets none.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) { static_cast<GtkWebWindow*>(data)->on_destroyed(); }

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  auto* system = &window->system();
  if (system->events().on_moved) {
    const int scale = gtk_widget_get_scale_factor(widget);
    system->events().on_moved(window->label(),
                              PhysicalPosition{event->x * scale, event->y * scale});
  }
  return FALSE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<GtkWebWindow*>(data);
  auto* system = &window->system();
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  // The text is read once from the page's value and parsed in place: a message carrying a large
  // file is not copied again.
  std::unique_ptr<char, decltype(&g_free)> raw(jsc_value_to_string(value), g_free);
  // Embedded frames of other origins reach the same handler: the guard keeps only the page's own.
  PageGuard* guard = system->page_guard();
  if (!guard) return;
  const auto text = guard->accept(window->label(), raw.get());
  if (!text) return;
  if (system->events().on_page_message) system->events().on_page_message(window->label(), *text);
}

// What a navigation may load: the program's bundle, and the service's own pages (sign-in, template
// editor) that the convert panel embeds in frames. WebKit asks the same question for a frame as for
// the page and does not say which it is, so a service page is let through for both; the bridge's
// secret never reaches one (the bootstrap runs in the bundle's pages only).
bool may_navigate_to(std::string_view uri) {
  const std::string bundle = std::string(kPageScheme) + "://";
  const std::string service = std::string(config::kServiceOrigin) + "/";
  return uri.starts_with(bundle) || (!config::kServiceOrigin.empty() && uri.starts_with(service));
}

// No page opens new windows, and none leaves the places above.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !may_navigate_to(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

Monitor monitor_record(GdkMonitor* monitor) {
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  auto rect = [scale](const GdkRectangle& r) {
    return PhysicalRect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(r.width * scale),
                        static_cast<std::uint32_t>(r.height * scale)};
  };
  return Monitor{model ? model : "", rect(area), rect(work), static_cast<double>(scale)};
}

GtkWebWindow::GtkWebWindow(GtkWindowSystem& system, const WindowSpec& spec)
    : system_(system), spec_(spec) {}

GtkWebWindow::~GtkWebWindow() {
  if (!destroyed_ && window_) {
    destroyed_ = true;
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

Status GtkWebWindow::open() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return fail("gtk_window_new failed");
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, spec_.title.c_str());
  gtk_window_set_decorated(w, spec_.decorations);
  gtk_window_set_keep_above(w, spec_.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, spec_.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, spec_.skip_taskbar);
  gtk_window_set_default_size(w, rounded(spec_.size.width), rounded(spec_.size.height));
  // A window that must not be resized by the user keeps min = max; its size still changes from
  // code (set_size moves both hints).
  GdkGeometry hints{};
  if (!spec_.resizable) {
    hints.min_width = hints.max_width = rounded(spec_.size.width);
    hints.min_height = hints.max_height = rounded(spec_.size.height);
    gtk_window_set_geometry_hints(
        w, nullptr, &hints, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  } else if (spec_.min_size) {
    hints.min_width = rounded(spec_.min_size->width);
    hints.min_height = rounded(spec_.min_size->height);
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec_.position) {
    gtk_window_move(w, rounded(spec_.position->x), rounded(spec_.position->y));
  } else {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  if (spec_.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "quorv");
  // Only the bundle's pages get the bootstrap and with it the secret.
  if (PageGuard* guard = system_.page_guard()) {
    const std::string bundle_pages = std::string(kPageOrigin) + "/*";
    const char* const bootstrap_pages[] = {bundle_pages.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        guard->bootstrap_script(spec_.label, kTransport).c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        bootstrap_pages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // Settings of the page's own, given at construction: a related view would otherwise share the
  // peer's settings object, and changing those under a live page changes that page too.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, system_.automation());
  // The pages are flat panels and cards, drawn well by the engine's software painter. Composited
  // rendering would give each page a GL context (a software one where no GPU driver serves it)
  // and buffers per layer: about 120 MB more in the web process for the two windows.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // Every window's page runs in one web process: a view made related to a live one joins its
  // process (and its context) instead of starting a process of its own, which would cost a second
  // copy of the engine's memory and a second process start on the float notification's first
  // showing. Each view keeps its own content manager, so the bootstrap, its secret and the
  // message handler stay per window.
  if (WebKitWebView* peer = system_.process_peer(spec_.label)) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "related-view", peer, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", system_.automation(), nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", system_.context(), "user-content-manager", content,
        "settings", settings, "is-controlled-by-automation", system_.automation(), nullptr));
  }
  g_object_unref(content);
  g_object_unref(settings);
  if (spec_.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(content, "script-message-received::quorv", G_CALLBACK(on_script_message), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);

  const std::string uri = std::string(kPageOrigin) + "/" + spec_.route;
  webkit_web_view_load_uri(view_, uri.c_str());
  if (spec_.visible) {
    gtk_widget_show_all(window_);
    if (spec_.focused) (void)set_focus();
  } else {
    gtk_widget_realize(window_);
  }
  return success();
}

void GtkWebWindow::on_destroyed() {
  if (destroyed_) return;
  destroyed_ = true;
  window_ = nullptr;
  view_ = nullptr;
  // May release this object: nothing after this line touches members.
  system_.forget(spec_.label);
}

Status GtkWebWindow::alive() const {
  if (destroyed_ || !window_) return fail("the window " + spec_.label + " has been destroyed");
  return success();
}

int GtkWebWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

Status GtkWebWindow::show() {
  if (auto s = alive(); !s) return s;
  gtk_widget_show_all(window_);
  return success();
}

Status GtkWebWindow::hide() {
  if (auto s = alive(); !s) return s;
  gtk_widget_hide(window_);
  return success();
}

Status GtkWebWindow::set_focus() {
  if (auto s = alive(); !s) return s;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  guint32 time = GDK_CURRENT_TIME;
  if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  return success();
}

Status GtkWebWindow::minimize() {
  if (auto s = alive(); !s) return s;
  gtk_window_iconify(GTK_WINDOW(window_));
  return success();
}

Status GtkWebWindow::unminimize() {
  if (auto s = alive(); !s) return s;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return success();
}

Status GtkWebWindow::toggle_maximize() {
  if (auto s = alive(); !s) return s;
  if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
  return success();
}

Status GtkWebWindow::close() {
  if (auto s = alive(); !s) return s;
  gtk_window_close(GTK_WINDOW(window_));
  return success();
}

Status GtkWebWindow::start_dragging() {
  if (auto s = alive(); !s) return s;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer device");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
  return success();
}

Result<bool> GtkWebWindow::is_minimized() const {
  if (auto s = alive(); !s) return fail(s.error());
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return false;
  return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkWebWindow::is_maximized() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> GtkWebWindow::is_visible() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_widget_get_visible(window_) != FALSE;
}

Result<bool> GtkWebWindow::is_focused() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_window_is_active(GTK_WINDOW(window_)) != FALSE;
}

Result<std::string> GtkWebWindow::title() const {
  if (auto s = alive(); !s) return fail(s.error());
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return std::string(t ? t : "");
}

bool GtkWebWindow::has_state(GdkWindowState state) const {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

Result<bool> GtkWebWindow::is_always_on_top() const {
  if (auto s = alive(); !s) return fail(s.error());
  // The window manager reports "above" once it has honoured the request; without one (or before
  // it answers) the request made of it is the best answer there is.
  return has_state(GDK_WINDOW_STATE_ABOVE) || spec_.always_on_top;
}

Result<bool> GtkWebWindow::is_decorated() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> GtkWebWindow::is_resizable() const {
  if (auto s = alive(); !s) return fail(s.error());
  // A fixed window keeps GTK's resizable flag (so code can still size it) and pins its size with
  // equal minimum and maximum hints, which GTK cannot be asked for: both are part of the answer.
  return gtk_window_get_resizable(GTK_WINDOW(window_)) != FALSE && spec_.resizable;
}

Result<bool> GtkWebWindow::is_maximizable() const {
  // A window whose size is pinned cannot be maximized.
  return is_resizable();
}

Result<bool> GtkWebWindow::is_minimizable() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_window_get_type_hint(GTK_WINDOW(window_)) == GDK_WINDOW_TYPE_HINT_NORMAL;
}

Result<bool> GtkWebWindow::is_closable() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_window_get_deletable(GTK_WINDOW(window_)) != FALSE;
}

Result<bool> GtkWebWindow::is_fullscreen() const {
  if (auto s = alive(); !s) return fail(s.error());
  return has_state(GDK_WINDOW_STATE_FULLSCREEN);
}

Result<bool> GtkWebWindow::is_enabled() const {
  if (auto s = alive(); !s) return fail(s.error());
  return gtk_widget_get_sensitive(window_) != FALSE;
}

Result<double> GtkWebWindow::scale_factor() const {
  if (auto s = alive(); !s) return fail(s.error());
  return static_cast<double>(scale());
}

Result<PhysicalPosition> GtkWebWindow::outer_position() const {
  if (auto s = alive(); !s) return fail(s.error());
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return PhysicalPosition{x * scale(), y * scale()};
}

Result<PhysicalPosition> GtkWebWindow::inner_position() const {
  // Frameless windows: the page fills the whole window.
  return outer_position();
}

Result<PhysicalSize> GtkWebWindow::outer_size() const {
  if (auto s = alive(); !s) return fail(s.error());
  int w = 0;
  int h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return PhysicalSize{static_cast<std::uint32_t>(w * scale()),
                      static_cast<std::uint32_t>(h * scale())};
}

Result<PhysicalSize> GtkWebWindow::inner_size() const { return outer_size(); }

Status GtkWebWindow::set_size(LogicalSize size) {
  if (auto s = alive(); !s) return s;
  const int w = rounded(size.width);
  const int h = rounded(size.height);
  if (w <= 0 || h <= 0) return fail("invalid window size");
  if (!spec_.resizable) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    gtk_window_set_geometry_hints(
        GTK_WINDOW(window_), nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  return success();
}

Status GtkWebWindow::set_physical_size(PhysicalSize size) {
  const double s = scale();
  return set_size({size.width / s, size.height / s});
}

Status GtkWebWindow::set_position(LogicalPosition position) {
  if (auto s = alive(); !s) return s;
  gtk_window_move(GTK_WINDOW(window_), rounded(position.x), rounded(position.y));
  return success();
}

Status GtkWebWindow::set_physical_position(PhysicalPosition position) {
  if (auto s = alive(); !s) return s;
  const int sc = scale();
  gtk_window_move(GTK_WINDOW(window_), position.x / sc, position.y / sc);
  return success();
}

std::optional<Monitor> GtkWebWindow::current_monitor() const {
  if (destroyed_ || !window_) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk);
  if (!monitor) return std::nullopt;
  return monitor_record(monitor);
}

void GtkWebWindow::evaluate_script(std::string script) {
  if (destroyed_ || !view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace quorv::gtk
