// The Win32 backend assembled.
#include "platform/win32/win32_api.hpp"

#include "platform/thread_pool.hpp"
#include "platform/win32/win32_clipboard.hpp"
#include "platform/win32/win32_main_loop.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_window_system.hpp"

namespace quorv {

std::unique_ptr<Platform> make_platform(const PlatformOptions&, int&, char**&) {
  // Physical pixels everywhere, whatever the manifest was merged with.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Comes after the DPI awareness call, so any window a part makes while being built already has
  // per-monitor physical pixels.
  auto platform = std::make_unique<Platform>();
  // The main loop and window system are built here directly; the other Win32 parts come from the
  // factories in win32_platform_parts.hpp.
  platform->loop = std::make_unique<win32::Win32MainLoop>();
  platform->windows = std::make_unique<win32::Win32WindowSystem>();
  platform->message_box = win32::make_message_box();
  platform->runtime = win32::make_runtime();
  platform->folders = win32::make_known_folders();
  platform->single_instance = win32::make_single_instance();
  platform->clipboard = win32::make_win32_clipboard();
  platform->tray = win32::make_tray();
  platform->hotkeys = win32::make_hotkeys();
  platform->autostart = win32::make_autostart();
  platform->folder_picker = win32::make_folder_picker();
  platform->opener = win32::make_opener();
  // The one part outside the win32 namespace: background tasks run on the generic thread pool.
  platform->tasks = std::make_unique<ThreadPool>();
  return platform;
}

}  // namespace quorv
