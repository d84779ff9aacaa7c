#include "platform/win32/win32_clipboard.hpp"

#include "platform/win32/win32_api.hpp"

#include <cstring>
#include <string>
#include <thread>

#include "platform/win32/win32_message_window.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

constexpr int kOpenAttempts = 6;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(5);

// Opens the clipboard without an owner window; another program holding it open is waited for a
// little. Closes it again when it goes out of scope.
class OpenedClipboard {
 public:
  OpenedClipboard() {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(kOpenRetryDelay);
      if (OpenClipboard(nullptr)) {
        open_ = true;
        return;
      }
    }
  }
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool is_open() const { return open_; }

 private:
  bool open_ = false;
};

// Password managers and other programs that copy secrets register these formats to ask clipboard
// watchers and the clipboard history to look away: the first by its presence, the second with a
// DWORD 0 in it.
bool asks_to_be_ignored() {
  const UINT exclude = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  if (exclude != 0 && IsClipboardFormatAvailable(exclude)) return true;
  const UINT history = RegisterClipboardFormatW(L"CanIncludeInClipboardHistory");
  if (history == 0 || !IsClipboardFormatAvailable(history)) return false;
  HANDLE data = GetClipboardData(history);
  if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) return false;
  const void* bytes = GlobalLock(data);
  if (bytes == nullptr) return false;
  DWORD value = 1;
  std::memcpy(&value, bytes, sizeof(value));
  GlobalUnlock(data);
  return value == 0;
}

class Win32Clipboard final : public Clipboard {
 public:
  Result<ClipboardRead> read() override {
    OpenedClipboard clipboard;
    if (!clipboard.is_open()) return fail(kClipboardHeld);
    ClipboardRead read;
    if (asks_to_be_ignored()) {
      read.kind = ClipboardRead::Kind::Private;
      return read;
    }
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return fail(kClipboardNoText);
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return fail(kClipboardNoText);
    const auto* units = static_cast<const wchar_t*>(GlobalLock(data));
    if (units == nullptr) return fail(kClipboardNotConverted);
    // The block may be larger than the text; the text ends at its first NUL, or at the block's end
    // when a careless program left the terminator out.
    const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < capacity && units[length] != L'\0') ++length;
    read.text = utf8_from_wide(std::wstring_view(units, length));
    GlobalUnlock(data);
    read.kind = ClipboardRead::Kind::Text;
    return read;
  }

  bool watch_changes(std::function<void()> on_change) override {
    if (listener_) {
      RemoveClipboardFormatListener(listener_->handle());
      listener_.reset();
    }
    on_change_ = std::move(on_change);
    if (!on_change_) return true;
    listener_ =
        std::make_unique<MessageWindow>([this](UINT message, WPARAM, LPARAM, LRESULT& result) {
          if (message != WM_CLIPBOARDUPDATE) return false;
          if (on_change_) on_change_();
          result = 0;
          return true;
        });
    if (listener_->handle() == nullptr || !AddClipboardFormatListener(listener_->handle())) {
      listener_.reset();
      return false;
    }
    return true;
  }

  ~Win32Clipboard() override {
    if (listener_) RemoveClipboardFormatListener(listener_->handle());
  }

 private:
  // Main thread: the window that receives WM_CLIPBOARDUPDATE while changes are watched.
  std::unique_ptr<MessageWindow> listener_;
  std::function<void()> on_change_;
};

}  // namespace

std::unique_ptr<Clipboard> make_win32_clipboard() { return std::make_unique<Win32Clipboard>(); }

Status write_clipboard_text(std::string_view text) {
  const std::wstring wide = wide_from_utf8(text);
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block == nullptr) return fail(system_error_text(GetLastError()));
  void* target = GlobalLock(block);
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(block);
  OpenedClipboard clipboard;
  if (!clipboard.is_open()) {
    GlobalFree(block);
    return fail(kClipboardHeld);
  }
  EmptyClipboard();
  if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
    const DWORD error = GetLastError();
    GlobalFree(block);
    return fail(system_error_text(error));
  }
  return success();  // the clipboard owns the block now
}

}  // namespace quorv::win32
