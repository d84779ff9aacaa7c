// The tray icon as an AppIndicator (StatusNotifierItem). An indicator has no click events of its
// own: every click opens the menu, and the middle click ("secondary activate") runs the first menu
// item, which is how a left-click action is reached here. Where no tray host or session bus runs,
// libayatana-appindicator warns and carries on; the icon just is not shown.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <libayatana-appindicator/app-indicator.h>

#include "platform/gtk/gtk_features.hpp"

namespace quorv::gtk {
namespace {

// A themed icon for a tray spec that carries no image of its own.
constexpr const char* kFallbackIconName = "edit-paste";
// The picture handed to the tray host, in the user's runtime folder (private to the user and to
// the session, like the instance socket beside it): "quorvix-tray-XXXXXX.png".
constexpr const char* kPictureTemplate = "quorvix-tray-XXXXXX.png";

// Pictures a killed run left behind (a clean end removes its own). Only the copy that shows a
// tray gets here, and only one copy runs per session.
void remove_left_tray_pictures() {
  const gchar* folder = g_get_user_runtime_dir();
  GDir* dir = g_dir_open(folder, 0, nullptr);
  if (dir == nullptr) return;
  const std::string_view pattern = kPictureTemplate;
  const auto stem = pattern.substr(0, pattern.find('X'));
  while (const gchar* entry = g_dir_read_name(dir)) {
    const std::string_view name = entry;
    if (name.size() != pattern.size() || !name.starts_with(stem) || !name.ends_with(".png")) {
      continue;
    }
    gchar* path = g_build_filename(folder, entry, nullptr);
    GStatBuf status;
    if (g_lstat(path, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == getuid()) {
      g_unlink(path);
    }
    g_free(path);
  }
  g_dir_close(dir);
}

struct MenuAction {
  std::function<void(const std::string&)> on_item;
  std::string item_id;
};

// Where no tray host runs, the indicator falls back to a GtkStatusIcon and looks its picture's
// folder up in GTK's icon search path, reading past the end of that list when the folder is not
// in it (under the address sanitizer: a crash a few seconds after the icon appears). With the
// folder already in the list, the lookup stops at it.
void add_to_icon_search_path(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme == nullptr) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  for (gint i = 0; i < count && !present; ++i) present = folder == paths[i];
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

void on_menu_activate(GtkMenuItem*, gpointer data) {
  const auto* action = static_cast<MenuAction*>(data);
  if (action->on_item) action->on_item(action->item_id);
}

class IndicatorIcon {
 public:
  explicit IndicatorIcon(const TraySpec& spec) : spec_(spec) {}
  ~IndicatorIcon() {
    if (indicator_ != nullptr) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
    }
    if (menu_ != nullptr) {
      gtk_widget_destroy(menu_);
      g_object_unref(menu_);
    }
    if (left_click_ != nullptr) {
      gtk_widget_destroy(left_click_);
      g_object_unref(left_click_);
    }
    if (!icon_file_.empty()) g_unlink(icon_file_.c_str());
  }

  Status create() {
    std::string icon = kFallbackIconName;
    std::string icon_folder;
    if (!spec_.icon_png.empty()) {
      if (auto written = write_icon(); !written) return fail(written.error());
      // An indicator looks icons up by name in a theme folder: the image's folder and base name.
      gchar* folder = g_path_get_dirname(icon_file_.c_str());
      gchar* base = g_path_get_basename(icon_file_.c_str());
      icon_folder = folder;
      icon = std::string(base, std::strlen(base) - std::strlen(".png"));
      g_free(folder);
      g_free(base);
    }
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    for (const auto& item : spec_.menu) {
      GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
      actions_.push_back(std::make_unique<MenuAction>(MenuAction{spec_.on_menu_item, item.id}));
      g_signal_connect(widget, "activate", G_CALLBACK(on_menu_activate), actions_.back().get());
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
    }
    gtk_widget_show_all(menu_);

    if (!icon_folder.empty()) add_to_icon_search_path(icon_folder);
    indicator_ = icon_folder.empty()
                     ? app_indicator_new(spec_.id.c_str(), icon.c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
                     : app_indicator_new_with_path(spec_.id.c_str(), icon.c_str(),
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                   icon_folder.c_str());
    if (indicator_ == nullptr) return fail("the tray indicator could not be created");
    app_indicator_set_title(indicator_, spec_.tooltip.c_str());
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    // The middle click stands in for the left-click release of other trays: show the panel.
    if (spec_.on_left_click_release) {
      left_click_ = gtk_menu_item_new_with_label(spec_.tooltip.c_str());
      g_object_ref_sink(left_click_);
      g_signal_connect_swapped(left_click_, "activate", G_CALLBACK(on_left_click), this);
      app_indicator_set_secondary_activate_target(indicator_, left_click_);
    }
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return success();
  }

 private:
  static void on_left_click(IndicatorIcon* self) {
    if (self->spec_.on_left_click_release) self->spec_.on_left_click_release();
  }

  Status write_icon() {
    GError* error = nullptr;
    gchar* path = g_build_filename(g_get_user_runtime_dir(), kPictureTemplate, nullptr);
    const gint fd = g_mkstemp_full(path, O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int failure = errno;
      g_free(path);
      return fail(std::string("cannot write the tray image: ") + g_strerror(failure));
    }
    close(fd);
    icon_file_ = path;
    g_free(path);
    if (!g_file_set_contents(icon_file_.c_str(), spec_.icon_png.data(),
                             static_cast<gssize>(spec_.icon_png.size()), &error)) {
      std::string message = error->message;
      g_clear_error(&error);
      return fail(message);
    }
    return success();
  }

  TraySpec spec_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* left_click_ = nullptr;
  std::string icon_file_;
  std::vector<std::unique_ptr<MenuAction>> actions_;
};

class IndicatorTray final : public Tray {
 public:
  Status create(const TraySpec& spec) override {
    if (icons_.contains(spec.id)) return fail("a tray icon `" + spec.id + "` exists already");
    if (!cleared_) {
      remove_left_tray_pictures();
      cleared_ = true;
    }
    auto icon = std::make_unique<IndicatorIcon>(spec);
    if (auto created = icon->create(); !created) return created;
    icons_.emplace(spec.id, std::move(icon));
    return success();
  }
  void remove(const std::string& id) override { icons_.erase(id); }
  bool exists(const std::string& id) const override { return icons_.contains(id); }

 private:
  std::map<std::string, std::unique_ptr<IndicatorIcon>> icons_;
  bool cleared_ = false;  // pictures of a killed run removed
};

}  // namespace

std::unique_ptr<Tray> make_gtk_tray() { return std::make_unique<IndicatorTray>(); }

}  // namespace quorv::gtk
