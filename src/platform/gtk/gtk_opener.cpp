// Opening files and addresses with the desktop's default handlers (GIO), and showing a file in the
// file manager through org.freedesktop.FileManager1 over D-Bus, falling back to opening its folder.
// Handlers are started directly with the URI as an argument; no shell ever sees a path.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/gtk/gtk_features.hpp"

namespace quorv::gtk {
namespace {

constexpr gint kFileManagerTimeoutMs = 5000;

bool has_uri_scheme(const std::string& text) {
  gchar* scheme = g_uri_parse_scheme(text.c_str());
  const bool has = scheme != nullptr && std::string(scheme).size() > 1;  // "C:" is a drive
  g_free(scheme);
  return has;
}

// A file URI for a path (made absolute), or the error text.
Result<std::string> file_uri(const std::filesystem::path& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return fail(ec.message());
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string message = error->message;
    g_clear_error(&error);
    return fail(message);
  }
  std::string result = uri;
  g_free(uri);
  return result;
}

// Launches the default handler. A missing handler is the system's refusal; anything else the
// system's own error text.
Status launch_default(const std::string& uri, const char* refused_text) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return success();
  // No application is registered for the type: the system declined the request.
  const bool refused = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  std::string message = error != nullptr ? error->message : refused_text;
  g_clear_error(&error);
  return fail(refused ? std::string(refused_text) : message);
}

bool show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

class GioOpener final : public Opener {
 public:
  Status open(const std::string& path_or_url) override {
    if (path_or_url.empty()) return fail("no path to open");
    if (has_uri_scheme(path_or_url)) return launch_default(path_or_url, kOpenFailedText);
    auto uri = file_uri(path_or_url);
    if (!uri) return fail(uri.error());
    std::error_code ec;
    if (!std::filesystem::exists(path_or_url, ec)) {
      return fail(std::string(path_or_url) + ": No such file or directory");
    }
    return launch_default(uri.value(), kOpenFailedText);
  }

  Status reveal(const std::filesystem::path& path) override {
    auto uri = file_uri(path);
    if (!uri) return fail(uri.error());
    if (show_items(uri.value())) return success();
    // No file manager answers on the bus: open the folder that holds the item.
    auto folder = file_uri(std::filesystem::absolute(path).parent_path());
    if (!folder) return fail(folder.error());
    return launch_default(folder.value(), kRevealFailedText);
  }
};

}  // namespace

std::unique_ptr<Opener> make_gtk_opener() { return std::make_unique<GioOpener>(); }

}  // namespace quorv::gtk
