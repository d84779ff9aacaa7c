// Opening files and addresses with the desktop's default handlers (GIO), and showing a file in the
// file manager through org.freedesktop.FileManager1 over D-Bus (asynchronously), falling back to
// opening its folder.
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

// A request to show one item, carried through the asynchronous bus calls. Without a file manager
// on the bus the folder that holds the item is opened instead, and only when it is a folder.
struct ShowRequest {
  std::string item_uri;
  std::filesystem::path folder;
};

void open_folder_instead(std::unique_ptr<ShowRequest> request) {
  if (!g_file_test(request->folder.c_str(), G_FILE_TEST_IS_DIR)) return;
  if (auto folder = file_uri(request->folder)) (void)launch_default(folder.value());
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (reply == nullptr) {
    g_clear_error(&error);
    open_folder_instead(std::move(request));
    return;
  }
  g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    open_folder_instead(std::move(request));
    return;
  }
  const gchar* uris[] = {request->item_uri.c_str(), nullptr};
  GVariant* parameters = g_variant_new("(^ass)", uris, "");
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", parameters, nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr, on_shown,
                         request.release());
  g_object_unref(bus);
}

// The bus is reached and asked without waiting: a file manager slow to answer (or a bus that
// does not answer at all) never holds the main thread.
void show_item(std::unique_ptr<ShowRequest> request) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, request.release());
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
    show_item(std::make_unique<ShowRequest>(ShowRequest{uri.value(), absolute.parent_path()}));
    return LaunchAnswer::Started;
  }
};

}  // namespace

std::unique_ptr<Opener> make_gtk_opener() { return std::make_unique<GioOpener>(); }

}  // namespace quorv::gtk
