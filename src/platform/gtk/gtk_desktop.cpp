// Small desktop services on GTK: the error box, the web view's version, the user's folders.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_platform_parts.hpp"
#include "quorv/app_config.hpp"

namespace quorv::gtk {
namespace {

// Blocking error dialog with one OK button and no parent window; the caption becomes the window
// title and the text becomes the message body.
class GtkMessageBox final : public MessageBox {
 public:
  void show_error(const std::string& caption, const std::string& text) override {
    // The text goes through a "%s" format, so any percent signs in it are shown as written instead
    // of being read as format directives.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    // With no parent window, the dialog could otherwise open behind other windows, so it is kept
    // above them.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // Runs a nested loop and returns only once the dialog is answered or closed; the widget is
    // destroyed only after that.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  }
};

class WebkitRuntime final : public WebviewRuntime {
 public:
  // Builds the loaded library's version as major.minor.micro, for example 2, 40 and 1 give
  // "2.40.1"; this call never produces an error.
  Result<std::string> version() const override {
    return std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
  }
  std::string short_name() const override { return "WebKitGTK"; }
  // The required version comes from the app config, and the minor part is always given, never
  // nullopt.
  std::uint32_t minimum_major() const override { return config::kLinuxMinimumWebkitMajor; }
  std::optional<std::uint32_t> minimum_minor() const override {
    return config::kLinuxMinimumWebkitMinor;
  }
  std::string full_name() const override { return "WebKitGTK"; }
  std::string install_hint() const override {
    return "\n\n请通过系统的软件包管理器安装或升级「WebKitGTK "
           "4.1」（libwebkit2gtk-4.1）后重新打开。"
           "\n\n若 WebKitGTK 已是最新仍无法启动，请检查安全软件是否拦截了 quorvix。";
  }
};

class XdgFolders final : public KnownFolders {
 public:
  // Each folder is computed from GLib's user directories; nothing here creates a folder or checks
  // that it exists.
  Result<std::filesystem::path> path(KnownFolder folder) const override {
    switch (folder) {
      case KnownFolder::Home:
        return std::filesystem::path(g_get_home_dir());
      case KnownFolder::AppData:
        // The per-user data folder plus the configured identifier, so a data folder of
        // ~/.local/share gives ~/.local/share/<identifier>.
        return std::filesystem::path(g_get_user_data_dir()) / std::string(config::kIdentifier);
      case KnownFolder::Downloads:
        return special(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
      case KnownFolder::Documents:
        return special(G_USER_DIRECTORY_DOCUMENTS, "Documents");
      case KnownFolder::Desktop:
        return special(G_USER_DIRECTORY_DESKTOP, "Desktop");
      case KnownFolder::Temp:
        return std::filesystem::path(g_get_tmp_dir());
    }
    // Reached only when folder matches none of the cases above.
    return fail("unknown folder");
  }

 private:
  // The XDG user directory when one is configured, else the usual name under home.
  static std::filesystem::path special(GUserDirectory which, const char* fallback) {
    // An unset or empty XDG entry falls through, so with no Downloads entry the result is
    // <home>/Downloads.
    if (const char* dir = g_get_user_special_dir(which); dir && *dir) return dir;
    return std::filesystem::path(g_get_home_dir()) / fallback;
  }
};

}  // namespace

// Each call returns a new, independent instance.
std::unique_ptr<MessageBox> make_message_box() { return std::make_unique<GtkMessageBox>(); }
std::unique_ptr<WebviewRuntime> make_runtime() { return std::make_unique<WebkitRuntime>(); }
std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<XdgFolders>(); }

}  // namespace quorv::gtk
