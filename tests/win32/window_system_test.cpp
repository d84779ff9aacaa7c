// Monitors, the pointer and the notification-area icon on the (virtual) display wine draws on.
#include <gtest/gtest.h>

#include "platform/win32/win32_api.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_window_system.hpp"

namespace quorv::win32 {
namespace {

TEST(Win32WindowSystem, MonitorsHaveWorkAreasInsideThemAndThePointerIsOnOne) {
  Win32WindowSystem windows;
  const auto monitors = windows.monitors();
  ASSERT_FALSE(monitors.empty());
  for (const auto& monitor : monitors) {
    EXPECT_GT(monitor.area.width, 0u) << monitor.name;
    EXPECT_GE(monitor.work_area.x, monitor.area.x) << monitor.name;
    EXPECT_GE(monitor.work_area.y, monitor.area.y) << monitor.name;
    EXPECT_LE(monitor.work_area.width, monitor.area.width) << monitor.name;
    EXPECT_LE(monitor.work_area.height, monitor.area.height) << monitor.name;
    EXPECT_GE(monitor.scale_factor, 1.0) << monitor.name;
  }
  const auto primary = windows.primary_monitor();
  ASSERT_TRUE(primary.has_value());
  // The primary monitor holds the desktop's origin.
  EXPECT_TRUE(primary->area.contains({0, 0}));

  ASSERT_TRUE(SetCursorPos(10, 20));
  const auto cursor = windows.cursor_position();
  ASSERT_TRUE(cursor) << cursor.error();
  EXPECT_EQ(cursor.value(), (PhysicalPosition{10, 20}));
}

TEST(Win32WindowSystem, WindowsNeedTheWebViewAndAreRefusedWithoutIt) {
  Win32WindowSystem windows;
  WindowSpec spec;
  spec.label = "main";
  const auto created = windows.create_window(spec);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("WebView2"), std::string::npos);
  EXPECT_EQ(windows.find_window("main"), nullptr);
}

TEST(Win32Tray, AnIconIsAddedReplacedAndRemoved) {
  const auto tray = make_tray();
  TraySpec spec;
  spec.id = "main";
  spec.tooltip = "Quorvix 正在运行";
  spec.menu = {{"show", "显示主窗口"}, {"quit", "退出"}};
  ASSERT_TRUE(tray->create(spec));
  EXPECT_TRUE(tray->exists("main"));
  spec.tooltip = "Quorvix";
  ASSERT_TRUE(tray->create(spec));  // the same id again replaces the icon
  EXPECT_TRUE(tray->exists("main"));
  tray->remove("main");
  EXPECT_FALSE(tray->exists("main"));
  tray->remove("main");  // gone already: nothing happens
}

}  // namespace
}  // namespace quorv::win32
