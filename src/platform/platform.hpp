#pragma once
// Everything the host needs from the operating system, as one bundle of interfaces. Each backend
// (gtk/, win32/) builds one; unit tests build a fake one.
#include <memory>

#include "platform/background_tasks.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop.hpp"
#include "platform/hotkeys.hpp"
#include "platform/main_loop.hpp"
#include "platform/session.hpp"
#include "platform/tray.hpp"
#include "platform/window_system.hpp"

namespace quorv {

struct Platform {
  std::unique_ptr<MainLoop> loop;
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<MessageBox> message_box;
  std::unique_ptr<WebviewRuntime> runtime;
  std::unique_ptr<KnownFolders> folders;
  std::unique_ptr<SingleInstance> single_instance;
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Hotkeys> hotkeys;
  std::unique_ptr<Autostart> autostart;
  std::unique_ptr<FolderPicker> folder_picker;
  std::unique_ptr<Opener> opener;
  // Last, so it goes first: its tasks use the facilities above and end before any of them.
  std::unique_ptr<TaskRunner> tasks;
};

// Options that change how the backend starts (not user settings).
struct PlatformOptions {
  // Lets WebDriver take control of the program's web views (functional tests only).
  bool allow_automation = false;
};

// Implemented by the backend the build selects.
std::unique_ptr<Platform> make_platform(const PlatformOptions& options, int& argc, char**& argv);

}  // namespace quorv
