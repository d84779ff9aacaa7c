/*
 * Creates one WebKit context for every window, serving the page scheme from the asset provider,
 * and owns the windows in a map keyed by their unique labels. A window is inserted before open()
 * and removed by forget(), which GTK's destroy signal reaches through the window. Later views join
 * the first live view's web process through process_peer(). Monitor and cursor queries multiply
 * GDK's logical coordinates by the integer scale of the monitor concerned.
 */
#include "platform/gtk/gtk_window_system.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/app_icon.hpp"
#include "platform/gtk/gtk_web_window.hpp"

namespace quorv::gtk {
namespace {

// MIME type without parameters: WebKit takes the type from here and the pages are UTF-8 anyway.
std::string bare_mime(const std::string& mime) { return mime.substr(0, mime.find(';')); }

// Answers each request for the page scheme: with no provider, no path or no asset it finishes with
// a not-found error. The body is moved onto the heap and owned by the GBytes, which deletes it
// when its last reference goes, so it is not copied again.
void serve_page_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* system = static_cast<GtkWindowSystem*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<PageAsset> asset;
  if (system->assets() && path) asset = system->assets()(path);
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Read before the move, after which the body's size is unspecified.
  const gsize size = asset->body.size();
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  // For example "text/html; charset=utf-8" is passed as "text/html"; a type without ';' passes
  // whole, since find returns npos.
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   bare_mime(asset->mime_type).c_str());
  g_object_unref(stream);
}

// WebDriver asks for a web view to control: hand it the convert panel's.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* system = static_cast<GtkWindowSystem*>(data);
  auto window = system->find_window("convert-panel");
  // Null when no such window exists, so automation then gets no view.
  if (!window) return nullptr;
  return static_cast<GtkWebWindow*>(window.get())->web_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quorvix");
  webkit_application_info_set_version(info, 1, 0, 4);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

void set_default_window_icon() {
  const auto png = app_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // If writing or closing the PNG fails, no default icon is set; the loader is released either
  // way.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

}  // namespace

GtkWindowSystem::GtkWindowSystem(bool allow_automation) : automation_(allow_automation) {
  set_default_window_icon();
  context_ = webkit_web_context_new();
  // The system is the handler's data, so it must outlive the context, which the destructor
  // releases last.
  webkit_web_context_register_uri_scheme(context_, kPageScheme, serve_page_asset, this, nullptr);
  // The bundle's pages may call the program's own scheme like any secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context_), kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      webkit_web_context_get_security_manager(context_), kPageScheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

GtkWindowSystem::~GtkWindowSystem() {
  // Windows go first, while the context still exists; their destructors disconnect their handlers,
  // so forget() is not reentered during clear().
  windows_.clear();
  if (context_) g_object_unref(context_);
}

Result<std::shared_ptr<Window>> GtkWindowSystem::create_window(const WindowSpec& spec) {
  // A duplicate label fails and leaves the existing window untouched.
  if (windows_.contains(spec.label)) return fail("a window labelled " + spec.label + " exists");
  auto window = std::make_shared<GtkWebWindow>(*this, spec);
  windows_[spec.label] = window;
  if (auto opened = window->open(); !opened) {
    // A window that fails to open is removed again and released with the local pointer.
    windows_.erase(spec.label);
    return fail(opened.error());
  }
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> GtkWindowSystem::find_window(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

WebKitWebView* GtkWindowSystem::process_peer(const std::string& label) const {
  // std::map iterates in label order, so the alphabetically first other window that still has a
  // view wins; the caller's own label is skipped.
  for (const auto& [other, window] : windows_) {
    if (other == label) continue;
    if (WebKitWebView* view = window->web_view()) return view;
  }
  return nullptr;
}

std::vector<std::string> GtkWindowSystem::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

void GtkWindowSystem::forget(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto keep = it->second;  // released after the map entry, once the handlers below ran
  windows_.erase(it);
  // The event fires after the entry is gone, so find_window() in the handler already returns null
  // and the label can be reused.
  if (events_.on_destroyed) events_.on_destroyed(label);
}

std::vector<Monitor> GtkWindowSystem::monitors() const {
  std::vector<Monitor> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  const int count = gdk_display_get_n_monitors(display);
  // Null monitors are skipped, so the list can be shorter than the count.
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) list.push_back(monitor_record(m));
  }
  return list;
}

std::optional<Monitor> GtkWindowSystem::primary_monitor() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // X servers without RandR primary information (Xvfb) name none: the first monitor stands in.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return monitor_record(m);
}

Result<PhysicalPosition> GtkWindowSystem::cursor_position() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return fail("no pointer device");
  GdkScreen* screen = nullptr;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  int scale = 1;
  // Scale comes from the monitor under the pointer, 1 if there is none: x=800 on a scale-2 monitor
  // gives 1600.
  if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y)) {
    scale = gdk_monitor_get_scale_factor(m);
  }
  return PhysicalPosition{x * scale, y * scale};
}

}  // namespace quorv::gtk
