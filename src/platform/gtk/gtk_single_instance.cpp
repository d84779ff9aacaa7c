// One copy per user: the first copy listens on a socket in the user's runtime folder; a later copy
// connects, hands over its arguments and working folder, and ends.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/gtk/gtk_platform_parts.hpp"

namespace quorv::gtk {
namespace {

std::string socket_path(const std::string& identifier) {
  return (std::filesystem::path(g_get_user_runtime_dir()) / (identifier + ".instance")).string();
}

class SocketSingleInstance final : public SingleInstance {
 public:
  ~SocketSingleInstance() override {
    if (service_) {
      g_socket_service_stop(service_);
      g_object_unref(service_);
      ::unlink(path_.c_str());
    }
  }

  Result<InstanceRole> acquire(const std::string& identifier, int argc, char** argv,
                               std::function<void()> on_second_start) override {
    path_ = socket_path(identifier);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (hand_over(argc, argv)) return InstanceRole::Secondary;
      // Nobody answers: a socket file left by a copy that crashed is stale.
      ::unlink(path_.c_str());
      GError* error = nullptr;
      GSocketService* service = g_socket_service_new();
      GSocketAddress* address = g_unix_socket_address_new(path_.c_str());
      const bool bound =
          g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                        G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
      g_object_unref(address);
      if (!bound) {
        std::string message = error ? error->message : "bind failed";
        if (error) g_error_free(error);
        g_object_unref(service);
        if (attempt == 0) continue;  // another copy won the race: hand over to it
        return fail(message);
      }
      ::chmod(path_.c_str(), 0600);
      callback_ = std::move(on_second_start);
      g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), this);
      g_socket_service_start(service);
      service_ = service;
      return InstanceRole::Primary;
    }
    return fail("single-instance socket unavailable");
  }

 private:
  bool hand_over(int argc, char** argv) {
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = g_unix_socket_address_new(path_.c_str());
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(address);
    g_object_unref(client);
    if (!connection) return false;
    std::string message;
    for (int i = 0; i < argc; ++i) {
      message += argv[i];
      message += '\0';
    }
    char* cwd = g_get_current_dir();
    message += cwd;
    g_free(cwd);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return true;
  }

  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer data) {
    // The new copy's arguments and folder change nothing: the running copy only comes forward.
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    auto* self = static_cast<SocketSingleInstance*>(data);
    if (self->callback_) self->callback_();
    return TRUE;
  }

  std::string path_;
  GSocketService* service_ = nullptr;
  std::function<void()> callback_;
};

}  // namespace

std::unique_ptr<SingleInstance> make_single_instance() {
  return std::make_unique<SocketSingleInstance>();
}

}  // namespace quorv::gtk
