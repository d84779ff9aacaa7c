// Frameless top-level windows. The frame styles stay (WS_CAPTION, WS_THICKFRAME where resizable)
// so that DWM keeps the window's shadow, snapping and its minimize/maximize animations, and
// WM_NCCALCSIZE takes the caption away: the page draws its own header. A resizable window keeps
// the left, right and bottom sizing borders, which Windows 10 and later draw invisible outside
// the window's visible edge: they stay grabbable although the web view, a window of its own,
// covers the whole client area and would swallow any edge inside it. The top edge has no border;
// the sizing band there (WM_NCHITTEST) serves where the page leaves the window's own surface.
// Extending the DWM frame into the client area is what brings the shadow back to a window without
// a visible frame. Sizes are physical pixels; a WindowSpec's logical sizes (the page's size, as
// with every window system) are multiplied by the scale of the window's monitor, and WM_DPICHANGED
// follows a window to a monitor of another scale.
#include "platform/win32/win32_window.hpp"
// After windows.h.
#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <cmath>

#include "platform/win32/win32_page_address.hpp"
#include "platform/win32/win32_text.hpp"
#include "platform/win32/win32_window_system.hpp"

namespace quorv::win32 {
namespace {

LONG rounded(double value) { return static_cast<LONG>(std::lround(value)); }

double scale_of_dpi(UINT dpi) {
  return dpi == 0 ? 1.0 : static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
}

// The scale a window about to be made at `position` (logical; absent: the primary monitor) gets.
std::pair<HMONITOR, double> target_monitor(const std::optional<LogicalPosition>& position) {
  HMONITOR monitor = position ? MonitorFromPoint(POINT{rounded(position->x), rounded(position->y)},
                                                 MONITOR_DEFAULTTONEAREST)
                              : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y))) {
    dpi_x = USER_DEFAULT_SCREEN_DPI;
  }
  return {monitor, scale_of_dpi(dpi_x)};
}

DWORD style_of(const WindowSpec& spec) {
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  if (spec.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  return style;
}

DWORD extended_style_of(const WindowSpec& spec) {
  DWORD style = 0;
  if (spec.always_on_top) style |= WS_EX_TOPMOST;
  // A tool window has no taskbar button and no place in Alt+Tab.
  style |= spec.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  return style;
}

// The width of a sizing border at the window's DPI: the side borders (x) and the bottom one (y).
SIZE sizing_border(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  const int padding = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  return SIZE{GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) + padding,
              GetSystemMetricsForDpi(SM_CYSIZEFRAME, dpi) + padding};
}

bool has_sizing_border(HWND window) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME) != 0;
}

// How much larger than its page a window of this frame is, from its styles and DPI alone: its
// rectangles say nothing useful while it is minimized, which is when Windows asks for the least
// size it may be restored to.
SIZE frame_extra(HWND window, bool frameless) {
  if (frameless) {
    if (!has_sizing_border(window)) return SIZE{0, 0};
    const SIZE border = sizing_border(window);
    return SIZE{2 * border.cx, border.cy};  // no top border
  }
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)),
                           GetDpiForWindow(window));
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

PhysicalSize size_of(const RECT& r) {
  return PhysicalSize{static_cast<std::uint32_t>(std::max<LONG>(0, r.right - r.left)),
                      static_cast<std::uint32_t>(std::max<LONG>(0, r.bottom - r.top))};
}

}  // namespace

Win32Window::Win32Window(WindowOwner& owner, const WindowSpec& spec) : owner_(owner), spec_(spec) {}

Win32Window::~Win32Window() {
  if (window_ == nullptr) return;
  // Torn down by its owner: no events any more, the handle goes quietly.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  content_.reset();
  DestroyWindow(window_);
  window_ = nullptr;
}

Status Win32Window::open(const std::wstring& window_class, const WebContentFactory& make_content,
                         const AssetProvider& assets) {
  const auto [monitor, scale] = target_monitor(spec_.position);
  // Windows keeps window sizes within 16 bits; NaN fails both tests.
  const auto usable = [scale](double length) { return length > 0 && length * scale <= 0x7fff; };
  if (!usable(spec_.size.width) || !usable(spec_.size.height)) {
    return fail("the window `" + spec_.label + "` needs a size above zero and below 32768 pixels");
  }
  const LONG width = rounded(spec_.size.width * scale);
  const LONG height = rounded(spec_.size.height * scale);
  POINT origin{};
  if (spec_.position) {
    origin = POINT{rounded(spec_.position->x * scale), rounded(spec_.position->y * scale)};
  } else {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(monitor, &info);
    const RECT& work = info.rcWork;
    origin = POINT{work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2};
  }
  window_ =
      CreateWindowExW(extended_style_of(spec_), window_class.c_str(),
                      wide_from_utf8(spec_.title).c_str(), style_of(spec_), origin.x, origin.y,
                      width, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) {
    return fail("the window `" + spec_.label +
                "` could not be created: " + system_error_text(GetLastError()));
  }
  // The frame change makes Windows ask WM_NCCALCSIZE again, now that the window answers it; then
  // the window grows by its borders so that the page gets the size asked for.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE extra = frame_extra(window_, !spec_.decorations);
  if (!spec_.position) {
    // Centred as the window it now is, borders included.
    origin.x -= extra.cx / 2;
    origin.y -= extra.cy / 2;
  }
  SetWindowPos(window_, nullptr, origin.x, origin.y, width + extra.cx, height + extra.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  extend_frame_for_shadow();

  WebContentSetup setup;
  setup.label = spec_.label;
  setup.page_address = page_address(spec_.route);
  if (PageGuard* guard = owner_.page_guard()) {
    setup.bootstrap_script =
        top_frame_only(guard->bootstrap_script(spec_.label, windows_page_transport()));
  }
  setup.transparent = spec_.transparent;
  setup.assets = assets;
  setup.on_page_message = [this](std::string_view raw) { deliver_page_message(raw); };
  setup.on_failed = [this](const std::string& reason) { show_failure(reason); };
  auto content = make_content(window_, setup);
  if (!content) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
    window_ = nullptr;
    return fail(content.error());
  }
  content_ = std::move(content).value();
  RECT client{};
  GetClientRect(window_, &client);
  content_->resize(client);

  if (spec_.visible) {
    ShowWindow(window_, spec_.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
    if (spec_.focused) (void)set_focus();
  }
  return success();
}

void Win32Window::extend_frame_for_shadow() const {
  if (spec_.decorations || !spec_.shadow) return;
  // One pixel of frame inside the client area is enough for DWM to draw the shadow; a transparent
  // window extends it over the whole client area, so what the page leaves clear shows the desktop.
  // Without composition (never on Windows 10 and later) the window simply has no shadow.
  const MARGINS margins = spec_.transparent ? MARGINS{-1, -1, -1, -1} : MARGINS{1, 1, 1, 1};
  (void)DwmExtendFrameIntoClientArea(window_, &margins);
}

LRESULT CALLBACK Win32Window::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // May release the window object: nothing after this line touches it.
    self->on_handle_destroyed();
    return DefWindowProcW(window, message, wparam, lparam);
  }
  LRESULT result = 0;
  if (self->on_message(message, wparam, lparam, result)) return result;
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::on_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  const bool frameless = !spec_.decorations;
  switch (message) {
    case WM_NCCALCSIZE:
      if (!frameless) return false;
      if (wparam == TRUE && has_sizing_border(window_)) {
        // The sizing borders without the caption and the top border. A maximized window reaches
        // past the monitor by its border on every side: the top keeps the page on it.
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const SIZE border = sizing_border(window_);
        RECT& client = params->rgrc[0];
        client.left += border.cx;
        client.right -= border.cx;
        client.bottom -= border.cy;
        if (IsZoomed(window_)) client.top += border.cy;
      }
      result = 0;  // otherwise the client area is the whole window
      return true;
    case WM_NCACTIVATE:
      if (!frameless) return false;
      // Let activation change without the system painting a caption over the page.
      result = DefWindowProcW(window_, message, wparam, -1);
      return true;
    case WM_NCHITTEST:
      if (!frameless) return false;
      // The side and bottom borders are the system's own; the top band is ours.
      result = DefWindowProcW(window_, message, wparam, lparam);
      if (result == HTCLIENT) result = hit_test(POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return true;
    case WM_GETMINMAXINFO:
      if (const auto least = minimum_physical_size()) {
        // The minimum is the page's; the window adds its borders.
        const SIZE extra = frame_extra(window_, frameless);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize = POINT{least->cx + extra.cx, least->cy + extra.cy};
        return true;
      }
      return false;
    case WM_DPICHANGED: {
      // Windows suggests the rectangle that keeps the window's logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return true;
    }
    case WM_SIZE:
      if (content_ && wparam != SIZE_MINIMIZED) {
        RECT client{};
        GetClientRect(window_, &client);
        content_->resize(client);
      }
      return false;
    case WM_MOVE:
      if (content_) content_->parent_moved();
      if (!IsIconic(window_) && owner_.events().on_moved) {
        RECT r{};
        GetWindowRect(window_, &r);
        owner_.events().on_moved(spec_.label, PhysicalPosition{r.left, r.top});
      }
      return false;
    case WM_SETFOCUS:
      if (content_) content_->focus();
      return false;
    case WM_PAINT:
      if (failure_.empty()) return false;
      paint_failure();
      return true;
    case WM_ERASEBKGND: {
      // Black is clear where the DWM frame covers the client area.
      RECT client{};
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wparam), &client,
               static_cast<HBRUSH>(GetStockObject(spec_.transparent ? BLACK_BRUSH : WHITE_BRUSH)));
      result = 1;
      return true;
    }
    case WM_CLOSE:
      // The window menu, Alt+F4, the taskbar and close() all come here; the host may keep the
      // window (the convert panel hides to the tray instead).
      if (owner_.events().on_close_requested && owner_.events().on_close_requested(spec_.label)) {
        return true;
      }
      DestroyWindow(window_);
      return true;
    case WM_DESTROY:
      // The web view goes with its parent window, before the handle does.
      content_.reset();
      return false;
    default:
      return false;
  }
}

void Win32Window::on_handle_destroyed() {
  window_ = nullptr;
  content_.reset();
  const std::string label = spec_.label;
  owner_.forget(label);
}

void Win32Window::deliver_page_message(std::string_view raw) {
  // Without a guard every message is refused, as the interface promises.
  PageGuard* guard = owner_.page_guard();
  if (guard == nullptr) return;
  const auto message = guard->accept(spec_.label, raw);
  if (message && owner_.events().on_page_message) {
    owner_.events().on_page_message(spec_.label, *message);
  }
}

void Win32Window::show_failure(const std::string& reason) {
  failure_ = reason;
  if (window_ != nullptr) InvalidateRect(window_, nullptr, TRUE);
}

void Win32Window::paint_failure() {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window_, &paint);
  RECT client{};
  GetClientRect(window_, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  InflateRect(&client, -24, -24);
  const std::wstring text = wide_from_utf8("Quorvix 无法显示此窗口：" + failure_);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client, DT_WORDBREAK | DT_NOPREFIX);
  EndPaint(window_, &paint);
}

LRESULT Win32Window::hit_test(POINT screen) const {
  if (IsZoomed(window_) || !has_sizing_border(window_)) return HTCLIENT;
  RECT r{};
  GetWindowRect(window_, &r);
  const SIZE border = sizing_border(window_);
  if (screen.y >= r.top + border.cy) return HTCLIENT;
  // Along the top, the corners are as wide as the side borders' own corners.
  const int corner = border.cx + GetSystemMetricsForDpi(SM_CXSIZE, GetDpiForWindow(window_));
  if (screen.x < r.left + corner) return HTTOPLEFT;
  if (screen.x >= r.right - corner) return HTTOPRIGHT;
  return HTTOP;
}

Status Win32Window::alive() const {
  if (window_ == nullptr || !IsWindow(window_)) {
    return fail("the window " + spec_.label + " has been destroyed");
  }
  return success();
}

double Win32Window::scale() const { return scale_of_dpi(GetDpiForWindow(window_)); }

std::optional<SIZE> Win32Window::minimum_physical_size() const {
  if (!spec_.min_size) return std::nullopt;
  const double s = scale();
  return SIZE{rounded(spec_.min_size->width * s), rounded(spec_.min_size->height * s)};
}

Status Win32Window::show() {
  if (auto s = alive(); !s) return s;
  // A window that does not take the focus when it opens (the float notification) does not take
  // it when it shows again either.
  ShowWindow(window_, spec_.focused ? SW_SHOW : SW_SHOWNOACTIVATE);
  return success();
}

Status Win32Window::hide() {
  if (auto s = alive(); !s) return s;
  ShowWindow(window_, SW_HIDE);
  return success();
}

Status Win32Window::set_focus() {
  if (auto s = alive(); !s) return s;
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  // Windows grants the foreground only to the process that has the user's last input; otherwise
  // the taskbar button flashes, which is the system's answer, not an error.
  SetForegroundWindow(window_);
  SetFocus(window_);
  return success();
}

Status Win32Window::minimize() {
  if (auto s = alive(); !s) return s;
  ShowWindow(window_, SW_MINIMIZE);
  return success();
}

Status Win32Window::unminimize() {
  if (auto s = alive(); !s) return s;
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return success();
}

Status Win32Window::toggle_maximize() {
  if (auto s = alive(); !s) return s;
  ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
  return success();
}

Status Win32Window::close() {
  if (auto s = alive(); !s) return s;
  SendMessageW(window_, WM_CLOSE, 0, 0);
  return success();
}

Status Win32Window::start_dragging() {
  if (auto s = alive(); !s) return s;
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return fail(system_error_text(GetLastError()));
  // Posted, not sent: the move loop runs from the message pump once the bridge call has returned,
  // as if the user had pressed the mouse on a caption.
  ReleaseCapture();
  if (!PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y))) {
    return fail(system_error_text(GetLastError()));
  }
  return success();
}

Result<bool> Win32Window::is_minimized() const {
  if (auto s = alive(); !s) return fail(s.error());
  return IsIconic(window_) != FALSE;
}

Result<bool> Win32Window::is_maximized() const {
  if (auto s = alive(); !s) return fail(s.error());
  return IsZoomed(window_) != FALSE;
}

Result<bool> Win32Window::is_visible() const {
  if (auto s = alive(); !s) return fail(s.error());
  return IsWindowVisible(window_) != FALSE;
}

Result<bool> Win32Window::is_focused() const {
  if (auto s = alive(); !s) return fail(s.error());
  return GetForegroundWindow() == window_;
}

Result<std::string> Win32Window::title() const {
  if (auto s = alive(); !s) return fail(s.error());
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(window_, text.data(), static_cast<int>(text.size()))));
  return utf8_from_wide(text);
}

Result<bool> Win32Window::has_style(LONG_PTR bits, int index) const {
  if (auto s = alive(); !s) return fail(s.error());
  return (GetWindowLongPtrW(window_, index) & bits) == bits;
}

Result<bool> Win32Window::is_always_on_top() const { return has_style(WS_EX_TOPMOST, GWL_EXSTYLE); }

Result<bool> Win32Window::is_decorated() const {
  if (auto s = alive(); !s) return fail(s.error());
  // The window's own answer to "how much of this rectangle is frame": none for a frameless one.
  RECT probe{0, 0, 1000, 1000};
  const RECT asked = probe;
  SendMessageW(window_, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&probe));
  return !EqualRect(&probe, &asked);
}

Result<bool> Win32Window::is_resizable() const { return has_style(WS_THICKFRAME, GWL_STYLE); }

Result<bool> Win32Window::is_maximizable() const { return has_style(WS_MAXIMIZEBOX, GWL_STYLE); }

Result<bool> Win32Window::is_minimizable() const { return has_style(WS_MINIMIZEBOX, GWL_STYLE); }

Result<bool> Win32Window::is_closable() const {
  if (auto s = alive(); !s) return fail(s.error());
  if ((GetClassLongPtrW(window_, GCL_STYLE) & CS_NOCLOSE) != 0) return false;
  HMENU menu = GetSystemMenu(window_, FALSE);
  if (menu == nullptr) return (GetWindowLongPtrW(window_, GWL_STYLE) & WS_SYSMENU) != 0;
  const UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
  return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

Result<bool> Win32Window::is_fullscreen() const {
  if (auto s = alive(); !s) return fail(s.error());
  if (IsIconic(window_) || IsZoomed(window_)) return false;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) return false;
  RECT r{};
  GetWindowRect(window_, &r);
  return r.left <= info.rcMonitor.left && r.top <= info.rcMonitor.top &&
         r.right >= info.rcMonitor.right && r.bottom >= info.rcMonitor.bottom;
}

Result<bool> Win32Window::is_enabled() const {
  if (auto s = alive(); !s) return fail(s.error());
  return IsWindowEnabled(window_) != FALSE;
}

Result<double> Win32Window::scale_factor() const {
  if (auto s = alive(); !s) return fail(s.error());
  return scale();
}

Result<PhysicalPosition> Win32Window::outer_position() const {
  if (auto s = alive(); !s) return fail(s.error());
  RECT r{};
  if (!GetWindowRect(window_, &r)) return fail(system_error_text(GetLastError()));
  return PhysicalPosition{r.left, r.top};
}

Result<PhysicalPosition> Win32Window::inner_position() const {
  if (auto s = alive(); !s) return fail(s.error());
  POINT origin{0, 0};
  if (!ClientToScreen(window_, &origin)) return fail("the window has no client area");
  return PhysicalPosition{origin.x, origin.y};
}

Result<PhysicalSize> Win32Window::outer_size() const {
  if (auto s = alive(); !s) return fail(s.error());
  RECT r{};
  if (!GetWindowRect(window_, &r)) return fail(system_error_text(GetLastError()));
  return size_of(r);
}

Result<PhysicalSize> Win32Window::inner_size() const {
  if (auto s = alive(); !s) return fail(s.error());
  RECT r{};
  if (!GetClientRect(window_, &r)) return fail(system_error_text(GetLastError()));
  return size_of(r);
}

Status Win32Window::set_size(LogicalSize size) {
  if (auto s = alive(); !s) return s;
  const double s = scale();
  if (!(size.width > 0) || !(size.height > 0) || size.width * s > 0x7fff ||
      size.height * s > 0x7fff) {
    return fail("invalid window size");
  }
  return set_physical_size(PhysicalSize{static_cast<std::uint32_t>(rounded(size.width * s)),
                                        static_cast<std::uint32_t>(rounded(size.height * s))});
}

Status Win32Window::set_physical_size(PhysicalSize size) {
  if (auto s = alive(); !s) return s;
  if (size.width == 0 || size.height == 0 || size.width > 0x7fff || size.height > 0x7fff) {
    return fail("invalid window size");
  }
  LONG width = static_cast<LONG>(size.width);
  LONG height = static_cast<LONG>(size.height);
  // The minimum holds for code as it does for the user's dragging (WM_GETMINMAXINFO).
  if (const auto least = minimum_physical_size()) {
    width = std::max(width, least->cx);
    height = std::max(height, least->cy);
  }
  // The size is the page's, as at creation; the window adds its borders.
  const SIZE extra = frame_extra(window_, !spec_.decorations);
  if (!SetWindowPos(window_, nullptr, 0, 0, width + extra.cx, height + extra.cy,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail(system_error_text(GetLastError()));
  }
  return success();
}

Status Win32Window::set_position(LogicalPosition position) {
  if (auto s = alive(); !s) return s;
  const double s = scale();
  return set_physical_position(PhysicalPosition{rounded(position.x * s), rounded(position.y * s)});
}

Status Win32Window::set_physical_position(PhysicalPosition position) {
  if (auto s = alive(); !s) return s;
  if (!SetWindowPos(window_, nullptr, position.x, position.y, 0, 0,
                    SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail(system_error_text(GetLastError()));
  }
  return success();
}

std::optional<Monitor> Win32Window::current_monitor() const {
  if (window_ == nullptr) return std::nullopt;
  return monitor_of(MonitorFromWindow(window_, MONITOR_DEFAULTTONULL));
}

void Win32Window::evaluate_script(std::string script) {
  if (window_ == nullptr || !content_) return;
  content_->evaluate_script(std::move(script));
}

}  // namespace quorv::win32
