// Monitors, work areas, per-monitor scale and the pointer. Windows with web views need the WebView2
// SDK in the build; without it the runtime reads as missing and the program ends before it would
// ask for one.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <shellscalingapi.h>

#include <map>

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

void Win32WindowSystem::set_events(WindowEvents events) { events_ = std::move(events); }

void Win32WindowSystem::set_asset_provider(AssetProvider provider) {
  assets_ = std::move(provider);
}

void Win32WindowSystem::set_page_guard(std::shared_ptr<PageGuard> guard) {
  guard_ = std::move(guard);
}

Result<std::shared_ptr<Window>> Win32WindowSystem::create_window(const WindowSpec& spec) {
  return fail("the window `" + spec.label +
              "` needs a web view, and this build has no WebView2 SDK");
}

std::shared_ptr<Window> Win32WindowSystem::find_window(const std::string&) const { return nullptr; }

std::vector<std::string> Win32WindowSystem::window_labels() const { return {}; }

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
