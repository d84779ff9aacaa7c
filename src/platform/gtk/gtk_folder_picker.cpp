// The folder picker: the desktop's own file chooser (through the portal where one runs), folders
// only, one selection, no owner window.
#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/gtk_features.hpp"

namespace quorv::gtk {
namespace {

class GtkFolderPicker final : public FolderPicker {
 public:
  std::optional<std::filesystem::path> pick_folder(
      const std::optional<std::filesystem::path>& start) override {
    // No transient parent window, and GTK's default labels for the accept and cancel buttons.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    // A chooser that cannot be created counts as no selection.
    if (chooser == nullptr) return std::nullopt;
    GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(as_chooser, FALSE);
    gtk_file_chooser_set_create_folders(as_chooser, TRUE);
    if (start) gtk_file_chooser_set_current_folder(as_chooser, start->c_str());

    std::optional<std::filesystem::path> chosen;
    // Blocks until the dialog is dismissed; only Accept yields a path, so cancelling or closing
    // leaves chosen empty.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      // A null filename, such as for a location without a local path, also leaves chosen empty;
      // the string is freed once copied.
      if (gchar* folder = gtk_file_chooser_get_filename(as_chooser)) {
        chosen = std::filesystem::path(folder);
        g_free(folder);
      }
    }
    // Reached on every path once the chooser exists, so it is always released.
    g_object_unref(chooser);
    return chosen;
  }
};

}  // namespace

std::unique_ptr<FolderPicker> make_gtk_folder_picker() {
  return std::make_unique<GtkFolderPicker>();
}

}  // namespace quorv::gtk
