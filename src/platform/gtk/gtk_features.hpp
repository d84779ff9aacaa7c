#pragma once
// Factories of the GTK backend's host-feature facilities: clipboard, tray, global shortcuts, start
// at log-in, folder picker, open and reveal.
#include <memory>

#include "platform/platform.hpp"

namespace quorv::gtk {

// Reads the CLIPBOARD selection on the main thread; callers on other threads wait a bounded time.
std::unique_ptr<Clipboard> make_gtk_clipboard(MainLoop& loop);
// An AppIndicator icon (nothing is shown, and nothing fails, where no tray host runs).
std::unique_ptr<Tray> make_gtk_tray();
// XGrabKey on the root window of the X display.
std::unique_ptr<Hotkeys> make_gtk_hotkeys();
// An XDG autostart entry "$XDG_CONFIG_HOME/autostart/<identifier>.desktop".
std::unique_ptr<Autostart> make_gtk_autostart();
std::unique_ptr<FolderPicker> make_gtk_folder_picker();
// GIO's default handlers; reveal through org.freedesktop.FileManager1, else the folder is opened.
std::unique_ptr<Opener> make_gtk_opener();

}  // namespace quorv::gtk
