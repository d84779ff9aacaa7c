// The notification-area icon (Shell_NotifyIconW): a left click calls the owner, a right click opens
// its menu. Each icon has a hidden top-level window of its own that receives the icon's callbacks
// and the TaskbarCreated broadcast, which asks for the icon again after Explorer restarts.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <shellapi.h>

#include <map>
#include <memory>

#include "platform/win32/win32_message_window.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

// The message the shell posts to the icon's window. It is in the WM_APP range, so it cannot clash
// with system messages.
constexpr UINT kIconCallback = WM_APP + 2;
// Each icon has its own window, so one fixed id is enough to name it to the shell.
constexpr UINT kIconId = 1;
// Commands start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when nothing was chosen.
constexpr UINT kFirstMenuCommand = 1;

HICON icon_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  // Windows reads PNG-compressed icon images since Vista.
  return CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(png.data())),
                                  static_cast<DWORD>(png.size()), TRUE, 0x00030000, 0, 0,
                                  LR_DEFAULTCOLOR);
}

class TrayIcon {
 public:
  // Members are built in declaration order, so spec_ and taskbar_created_ are set before window_'s
  // creation messages reach on_message.
  explicit TrayIcon(const TraySpec& spec)
      : spec_(spec),
        taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")),
        window_([this](UINT message, WPARAM wparam, LPARAM lparam,
                       LRESULT& result) { return on_message(message, wparam, lparam, result); },
                std::wstring{}, /*top_level=*/true),
        icon_(icon_from_png(spec.icon_png)) {}

  // The icon is removed by window and id before icon_ is destroyed; the window itself goes
  // afterwards with window_.
  ~TrayIcon() {
    NOTIFYICONDATAW data = base_data();
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (icon_ != nullptr) DestroyIcon(icon_);
  }
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  Status add() {
    NOTIFYICONDATAW data = base_data();
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ != nullptr ? NIF_ICON : 0);
    data.uCallbackMessage = kIconCallback;
    data.hIcon = icon_;
    const std::wstring tip = wide_from_utf8(spec_.tooltip);
    // lstrcpynW cuts a long tooltip to fit the fixed szTip buffer, NUL included.
    lstrcpynW(data.szTip, tip.c_str(), static_cast<int>(std::size(data.szTip)));
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return fail("the notification area refused the icon");
    // Asked for after the add succeeds; version 4 decides how callbacks arrive, and on_message
    // relies on that.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return success();
  }

 private:
  NOTIFYICONDATAW base_data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_.handle();
    data.uID = kIconId;
    return data;
  }

  bool on_message(UINT message, WPARAM, LPARAM lparam, LRESULT& result) {
    // The zero check keeps a failed registration from matching WM_NULL. A match means Explorer
    // restarted and lost the icon, so it is added again, and false lets default handling proceed.
    if (message == taskbar_created_ && taskbar_created_ != 0) {
      (void)add();
      return false;
    }
    if (message != kIconCallback) return false;
    // NOTIFYICON_VERSION_4: the event is in the low word of lparam.
    switch (LOWORD(lparam)) {
      case WM_LBUTTONUP:
        if (spec_.on_left_click_release) spec_.on_left_click_release();
        break;
      case WM_CONTEXTMENU:
      case WM_RBUTTONUP:
        show_menu();
        break;
      default:
        break;
    }
    result = 0;
    return true;
  }

  void show_menu() {
    if (spec_.menu.empty()) return;
    HMENU menu = CreatePopupMenu();
    UINT command = kFirstMenuCommand;
    for (const auto& item : spec_.menu) {
      // Item i gets command kFirstMenuCommand + i (e.g. the third item gets 3), so the returned
      // command maps back to its index.
      AppendMenuW(menu, MF_STRING, command++, wide_from_utf8(item.label).c_str());
    }
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_.handle());
    const UINT chosen =
        static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         cursor.x, cursor.y, 0, window_.handle(), nullptr));
    DestroyMenu(menu);
    // TPM_RETURNCMD returns the command instead of posting WM_COMMAND; 0 (dismissed) or an
    // out-of-range value calls nothing.
    if (chosen >= kFirstMenuCommand && chosen - kFirstMenuCommand < spec_.menu.size() &&
        spec_.on_menu_item) {
      spec_.on_menu_item(spec_.menu[chosen - kFirstMenuCommand].id);
    }
  }

  TraySpec spec_;
  UINT taskbar_created_;
  MessageWindow window_;
  HICON icon_;
};

class Win32Tray final : public Tray {
 public:
  Status create(const TraySpec& spec) override {
    // An icon with the same id is dropped first, so its notification-area entry is gone before the
    // replacement is added.
    icons_.erase(spec.id);
    auto icon = std::make_unique<TrayIcon>(spec);
    // A refused icon is not kept; its destructor still sends NIM_DELETE.
    if (auto added = icon->add(); !added) return added;
    icons_[spec.id] = std::move(icon);
    return success();
  }
  void remove(const std::string& id) override { icons_.erase(id); }
  bool exists(const std::string& id) const override { return icons_.contains(id); }

 private:
  std::map<std::string, std::unique_ptr<TrayIcon>> icons_;
};

}  // namespace

std::unique_ptr<Tray> make_tray() { return std::make_unique<Win32Tray>(); }

}  // namespace quorv::win32
