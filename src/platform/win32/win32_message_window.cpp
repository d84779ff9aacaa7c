/*
 * Wraps one hidden window per object. The constructor registers a window class under the given or
 * a generated name and creates the window with `this` as its creation parameter. The static
 * procedure stores that pointer in the window's user data on WM_NCCREATE and forwards every later
 * message to the stored handler. The destructor clears the pointer before destroying the window
 * and unregistering the class.
 */
#include "platform/win32/win32_message_window.hpp"

#include <atomic>

namespace quorv::win32 {
namespace {

std::wstring anonymous_class_name() {
  // Process id plus a counter shared by all threads gives two anonymous windows of one process
  // distinct classes, e.g. "….4321.0" and "….4321.1".
  static std::atomic<unsigned> counter{0};
  return L"QuorvixMessageWindow." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(counter++);
}

}  // namespace

MessageWindow::MessageWindow(MessageHandler handler, const std::wstring& class_name, bool top_level)
    : handler_(std::move(handler)),
      class_name_(class_name.empty() ? anonymous_class_name() : class_name) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name_.c_str();
  RegisterClassExW(&window_class);
  window_ =
      CreateWindowExW(0, class_name_.c_str(), class_name_.c_str(), 0, 0, 0, 0, 0,
                      top_level ? nullptr : HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
}

MessageWindow::~MessageWindow() {
  if (window_ != nullptr) {
    // Cleared first so messages sent during destruction fall through to DefWindowProcW instead of
    // reaching a handler whose object is going away.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && self->handler_) {
    LRESULT result = 0;
    if (self->handler_(message, wparam, lparam, result)) return result;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quorv::win32
