// The program's windows, monitors with their work areas and per-monitor scale, and the pointer.
// Windows get their web views from the web content factory: WebView2 where the SDK was part of the
// build; without it the runtime reads as missing and the program ends before it would ask for one.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <shellscalingapi.h>

#include <sstream>

#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"
#include "platform/win32/win32_window_system.hpp"

namespace quorv::win32 {
namespace {

PhysicalRect rect_of(const RECT& r) {
  return PhysicalRect{r.left, r.top, static_cast<std::uint32_t>(r.right - r.left),
                      static_cast<std::uint32_t>(r.bottom - r.top)};
}

BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM list) {
  if (auto monitor = monitor_of(handle)) {
    reinterpret_cast<std::vector<Monitor>*>(list)->push_back(std::move(*monitor));
  }
  return TRUE;
}

}  // namespace

std::optional<Monitor> monitor_of(HMONITOR handle) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  if (handle == nullptr || !GetMonitorInfoW(handle, &info)) return std::nullopt;
  Monitor monitor;
  monitor.name = utf8_from_wide(info.szDevice);
  monitor.area = rect_of(info.rcMonitor);
  monitor.work_area = rect_of(info.rcWork);
  UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
  UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
  if (SUCCEEDED(GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0) {
    monitor.scale_factor = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
  }
  return monitor;
}

Win32WindowSystem::Win32WindowSystem() : Win32WindowSystem(make_web_content_factory()) {}

Win32WindowSystem::Win32WindowSystem(WebContentFactory make_content)
    : make_content_(std::move(make_content)) {
  // A class of this window system's own: two systems in one process (tests) never share one.
  std::wostringstream name;
  name << L"QuorvixWindow." << GetCurrentProcessId() << L"." << static_cast<const void*>(this);
  window_class_ = name.str();
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = Win32Window::procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The program's icon from its resources; programs without them (tests) get the system's.
  window_class.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512));
  if (window_class.hIcon == nullptr) window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  window_class.lpszClassName = window_class_.c_str();
  RegisterClassExW(&window_class);
}

Win32WindowSystem::~Win32WindowSystem() {
  // Windows still open go without events: the host is ending.
  windows_.clear();
  UnregisterClassW(window_class_.c_str(), GetModuleHandleW(nullptr));
}

void Win32WindowSystem::set_events(WindowEvents events) { events_ = std::move(events); }

void Win32WindowSystem::set_asset_provider(AssetProvider provider) {
  assets_ = std::move(provider);
}

void Win32WindowSystem::set_page_guard(std::shared_ptr<PageGuard> guard) {
  guard_ = std::move(guard);
}

Result<std::shared_ptr<Window>> Win32WindowSystem::create_window(const WindowSpec& spec) {
  if (windows_.contains(spec.label)) return fail("a window labelled " + spec.label + " exists");
  auto window = std::make_shared<Win32Window>(static_cast<WindowOwner&>(*this), spec);
  windows_[spec.label] = window;
  if (auto opened = window->open(window_class_, make_content_, assets_); !opened) {
    windows_.erase(spec.label);
    return fail(opened.error());
  }
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> Win32WindowSystem::find_window(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> Win32WindowSystem::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, _] : windows_) labels.push_back(label);
  return labels;
}

void Win32WindowSystem::forget(const std::string& label) {
  const auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto keep = it->second;  // released after the host has heard of it
  windows_.erase(it);
  if (events_.on_destroyed) events_.on_destroyed(label);
}

std::vector<Monitor> Win32WindowSystem::monitors() const {
  std::vector<Monitor> list;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::optional<Monitor> Win32WindowSystem::primary_monitor() const {
  return monitor_of(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

Result<PhysicalPosition> Win32WindowSystem::cursor_position() const {
  POINT point{};
  // Physical pixels: the program is per-monitor DPI aware (its manifest says so).
  if (!GetCursorPos(&point)) return fail(system_error_text(GetLastError()));
  return PhysicalPosition{point.x, point.y};
}

}  // namespace quorv::win32
