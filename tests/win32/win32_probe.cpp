// A second process for the Win32 facility tests:
//   hold-clipboard <ms>   opens the clipboard, sets the event "QuorvixProbeHoldsClipboard", keeps
//                         the clipboard open <ms> milliseconds
//   instance <identifier> claims the single instance; exits 10 as the primary, 11 as a secondary
#include "platform/win32/win32_api.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/win32_platform_parts.hpp"

namespace {

int hold_clipboard(int milliseconds) {
  // Opened with a window, as a program that holds the clipboard while it copies does. (Wine lets
  // two threads that both open it without a window in at once.)
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!OpenClipboard(window)) return 2;
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"QuorvixProbeHoldsClipboard");
  SetEvent(held);
  Sleep(static_cast<DWORD>(milliseconds));
  CloseClipboard();
  CloseHandle(held);
  DestroyWindow(window);
  return 0;
}

int claim_instance(const std::string& identifier, int argc, char** argv) {
  auto instance = quorv::win32::make_single_instance();
  const auto role = instance->acquire(identifier, argc, argv, [] {});
  if (!role) return 3;
  return role.value() == quorv::InstanceRole::Primary ? 10 : 11;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "hold-clipboard") == 0) {
    return hold_clipboard(std::atoi(argv[2]));
  }
  if (argc == 3 && std::strcmp(argv[1], "instance") == 0) {
    return claim_instance(argv[2], argc, argv);
  }
  return 1;
}
