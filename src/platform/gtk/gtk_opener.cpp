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

// A file URI for an absolute path, or the error text.
Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string message = error != nullptr ? error->message : "not an absolute path";
    g_clear_error(&error);
    return fail(message);
  }
  std::string result = uri;
  g_free(uri);
  return result;
}

// Launches the default handler. A missing handler is the system declining the request; anything
// else is an error with the system's own text.
Result<LaunchAnswer> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return LaunchAnswer::Started;
  const bool declined =
      error == nullptr || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED);
  std::string message = error != nullptr ? error->message : "";
  g_clear_error(&error);
  if (declined) return LaunchAnswer::Declined;
  return fail(message);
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
  Result<LaunchAnswer> open_file(const std::filesystem::path& path) override {
    auto uri = file_uri(path);
    if (!uri) return fail(uri.error());
    return launch_default(uri.value());
  }

  Result<LaunchAnswer> open_address(const std::string& address) override {
    return launch_default(address);
  }

  Result<LaunchAnswer> reveal(const std::filesystem::path& path) override {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return fail(ec.message());
    auto uri = file_uri(absolute);
    if (!uri) return fail(uri.error());
    if (show_items(uri.value())) return LaunchAnswer::Started;
    // No file manager answers on the bus: open the folder that holds the item.
    auto folder = file_uri(absolute.parent_path());
    if (!folder) return fail(folder.error());
    return launch_default(folder.value());
  }
};

}  // namespace

std::unique_ptr<Opener> make_gtk_opener() { return std::make_unique<GioOpener>(); }

}  // namespace quorv::gtk
