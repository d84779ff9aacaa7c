#pragma once
// Factories of the Win32 backend's parts; make_platform puts them together.
#include <memory>

#include "platform/platform.hpp"

namespace quorv::win32 {

std::unique_ptr<MessageBox> make_message_box();
// The WebView2 runtime as its loader reports it; without the WebView2 SDK in the build there is no
// loader, and the runtime reads as missing.
std::unique_ptr<WebviewRuntime> make_runtime();
// Known folders of the current user (SHGetKnownFolderPath).
std::unique_ptr<KnownFolders> make_known_folders();
// A named mutex per user and session; a later copy hands its arguments to the first one's window.
std::unique_ptr<SingleInstance> make_single_instance();
// The `Run` key of the current user.
std::unique_ptr<Autostart> make_autostart();
std::unique_ptr<FolderPicker> make_folder_picker();
std::unique_ptr<Opener> make_opener();
std::unique_ptr<Hotkeys> make_hotkeys();
std::unique_ptr<Tray> make_tray();

}  // namespace quorv::win32
