#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "platform/session.hpp"

namespace quorv::win32 {

// The current user's Run key: HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Start at log-in as a value `value_name` of the Run key that starts `executable` without
// arguments. The uninstaller removes the same value.
std::unique_ptr<Autostart> make_run_key_autostart(std::wstring value_name,
                                                  std::filesystem::path executable);

}  // namespace quorv::win32
