#pragma once
// A hidden message-only window: the target of the clipboard listener, hotkeys, the tray icon's
// callbacks, the single-instance hand-over and the main loop's wake-ups. Each user gets its own
// window class; messages go to the handler given at creation.
#include "platform/win32/win32_api.hpp"

#include <functional>
#include <string>

namespace quorv::win32 {

// Returns true when the message was handled (then `result` is the answer).
using MessageHandler = std::function<bool(UINT message, WPARAM, LPARAM, LRESULT& result)>;

class MessageWindow {
 public:
  // `class_name` lets other processes find the window (FindWindowExW with HWND_MESSAGE); empty
  // gives an anonymous class. `visible_parent` makes a hidden top-level window instead of a
  // message-only one: broadcasts such as TaskbarCreated reach top-level windows only.
  explicit MessageWindow(MessageHandler handler, const std::wstring& class_name = {},
                         bool top_level = false);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return window_; }

 private:
  static LRESULT CALLBACK procedure(HWND, UINT, WPARAM, LPARAM);

  MessageHandler handler_;
  std::wstring class_name_;
  HWND window_ = nullptr;
};

}  // namespace quorv::win32
