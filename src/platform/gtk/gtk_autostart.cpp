// Start at log-in on Linux desktops: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" that starts this executable without arguments.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/gtk/gtk_features.hpp"
#include "quorv/app_config.hpp"

namespace quorv::gtk {
namespace {

namespace fs = std::filesystem;

// The Exec key's quoting: the whole path in double quotes, with `"`, "`", "$" and "\" escaped,
// and every backslash doubled once more for the desktop file's string escapes; "%" is a field
// code character and is written "%%".
std::string exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

class DesktopEntryAutostart final : public Autostart {
 public:
  DesktopEntryAutostart(fs::path entry, fs::path executable)
      : entry_(std::move(entry)), executable_(std::move(executable)) {}

  Result<bool> is_enabled() const override {
    std::error_code ec;
    if (!fs::exists(entry_, ec)) {
      if (ec) return fail(ec.message());
      return false;
    }
    std::ifstream in(entry_);
    if (!in) return fail("cannot read " + entry_.string() + ": " + std::strerror(errno));
    std::string line;
    while (std::getline(in, line)) {
      // A desktop may switch an entry off instead of deleting it.
      if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
  }

  Status enable() override {
    if (executable_.empty()) return fail("the program's own path is unknown");
    std::error_code ec;
    fs::create_directories(entry_.parent_path(), ec);
    if (ec) return fail(ec.message());
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Version=1.0\n"
         << "Name=" << config::kProductName << "\n"
         << "Comment=" << config::kDescription << "\n"
         << "Exec=" << exec_value(executable_.string()) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    const std::string content = text.str();
    GError* error = nullptr;
    // Written to a temporary file and renamed: a half-written entry never exists.
    if (!g_file_set_contents(entry_.c_str(), content.data(), static_cast<gssize>(content.size()),
                             &error)) {
      std::string message = error->message;
      g_clear_error(&error);
      return fail(message);
    }
    return success();
  }

  Status disable() override {
    std::error_code ec;
    fs::remove(entry_, ec);
    if (ec) return fail(ec.message());
    return success();
  }

 private:
  fs::path entry_;
  fs::path executable_;
};

}  // namespace

std::unique_ptr<Autostart> make_gtk_autostart() {
  const fs::path entry = fs::path(g_get_user_config_dir()) / "autostart" /
                         (std::string(config::kIdentifier) + ".desktop");
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) executable.clear();
  return std::make_unique<DesktopEntryAutostart>(entry, executable);
}

}  // namespace quorv::gtk
