// The GTK backend assembled.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_features.hpp"
#include "platform/gtk/gtk_main_loop.hpp"
#include "platform/gtk/gtk_platform_parts.hpp"
#include "platform/gtk/gtk_window_system.hpp"
#include "platform/thread_pool.hpp"

namespace quorv {

// If GTK cannot initialise, for example with no display, nothing is built and the caller gets
// null. argc and argv are passed by reference so GTK can remove the options it consumes.
std::unique_ptr<Platform> make_platform(const PlatformOptions& options, int& argc, char**& argv) {
  if (!gtk_init_check(&argc, &argv)) return nullptr;
  auto platform = std::make_unique<Platform>();
  // The loop is created first because the clipboard is given a reference to it further down.
  platform->loop = std::make_unique<gtk::GtkMainLoop>();
  // The window system receives the automation setting from the options.
  platform->windows = std::make_unique<gtk::GtkWindowSystem>(options.allow_automation);
  platform->message_box = gtk::make_message_box();
  platform->runtime = gtk::make_runtime();
  platform->folders = gtk::make_known_folders();
  platform->single_instance = gtk::make_single_instance();
  platform->clipboard = gtk::make_gtk_clipboard(*platform->loop);
  platform->tray = gtk::make_gtk_tray();
  platform->hotkeys = gtk::make_gtk_hotkeys();
  platform->autostart = gtk::make_gtk_autostart();
  platform->folder_picker = gtk::make_gtk_folder_picker();
  platform->opener = gtk::make_gtk_opener();
  platform->tasks = std::make_unique<ThreadPool>();
  return platform;
}

}  // namespace quorv
