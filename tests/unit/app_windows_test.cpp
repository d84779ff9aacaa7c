/*
 * Exercises AppWindows, which creates, shows, hides and places the conversion panel and the
 * floating notification through the fake window system, while EventHub routes events to the
 * windows that listen. Calls made off the main thread are posted to the fake loop, so most checks
 * follow run_pending. The notification is placed per monitor: its logical size and margin are
 * scaled by the monitor's factor and clamped into that monitor's work area, and new windows go to
 * the monitor under the pointer. The fixture records start-up error texts and delayed tasks
 * instead of running them, so each test decides when a delayed step fires.
 */
#include "core/app_windows.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/window_placement.hpp"
#include "facility_test_support.hpp"
#include "platform/fake/fake_platform.hpp"

namespace quorv {
namespace {

using fake::FakePlatform;

// Monitor fields are the name, the full bounds, the work area and the scale; the primary's work
// area ends 40 px above its 1080 px bottom.
Monitor primary_monitor() {
  return Monitor{"primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};
}
// The secondary starts right of the primary at x 1920 with scale 1.5, so its 2560×1400 work area
// is about 1706.7×933.3 in logical units.
Monitor secondary_monitor() {
  return Monitor{"secondary", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.5};
}

class AppWindowsTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, and windows comes last so that the fake platform, log,
  // hub and recording vectors exist before AppWindows takes references to them.
  AppWindowsTest()
      : fake(std::filesystem::temp_directory_path()),
        events(*fake.loop, *fake.windows),
        windows(
            *fake.loop, *fake.windows, log, events,
            [this](const std::string& m) { startup_errors.push_back(m); },
            [this](std::chrono::milliseconds d, std::function<void()> task) {
              // The delay callback only records the delay and the task; a test calls
              // delayed.front() itself to stand for the timer firing.
              delays.push_back(d);
              delayed.push_back(std::move(task));
            }) {
    fake.windows->monitor_list = {primary_monitor(), secondary_monitor()};
    // The default pointer at (100,100) lies on the primary, so new notifications go to its corner
    // unless a test moves the pointer.
    fake.windows->cursor = PhysicalPosition{100, 100};
  }

  std::shared_ptr<fake::FakeWindow> panel() { return fake.windows->window(kConvertPanel); }
  std::shared_ptr<fake::FakeWindow> float_window() { return fake.windows->window(kFloatNotify); }
  // Scans every script sent to the window for an event message with that name; a window that was
  // never made counts as not delivered.
  bool event_delivered(const std::string& label, const std::string& event) {
    auto w = fake.windows->window(label);
    if (!w) return false;
    for (const auto& s : w->scripts) {
      const Json message = testing::page_message_of(s);
      if (message.is_object() && message.value("event", "") == event) return true;
    }
    return false;
  }

  FakePlatform fake;
  RecordingLog log;
  EventHub events;
  std::vector<std::string> startup_errors;
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> delayed;
  AppWindows windows;
};

TEST_F(AppWindowsTest, ConvertPanelIsCreatedCentredWithItsDefinition) {
  windows.show_convert_panel();
  ASSERT_TRUE(panel());
  const auto& spec = panel()->spec;
  EXPECT_EQ(spec.title, "Quorvix");
  EXPECT_EQ(spec.route, "index.html#/convert-panel");
  EXPECT_EQ(spec.size.width, 900);
  EXPECT_EQ(spec.size.height, 680);
  ASSERT_TRUE(spec.min_size);
  EXPECT_EQ(spec.min_size->width, 900);
  EXPECT_EQ(spec.min_size->height, 680);
  EXPECT_FALSE(spec.position);  // centred
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_FALSE(spec.always_on_top);
  EXPECT_FALSE(spec.skip_taskbar);
}

TEST_F(AppWindowsTest, ExistingPanelIsRestoredShownAndFocusedEvenWhenAStepFails) {
  windows.show_convert_panel();
  panel()->minimized = true;
  panel()->visible = false;
  panel()->focused = false;
  panel()->fail_show = "show refused";
  // fail_show makes only the show step fail: the restore and focus steps still run, and the
  // failure is logged once rather than ending the call.
  windows.show_convert_panel();
  EXPECT_FALSE(panel()->minimized);
  EXPECT_TRUE(panel()->focused);
  EXPECT_EQ(fake.windows->created.size(), 1u);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[window] 显示 convert-panel 失败: show refused"});
}

TEST_F(AppWindowsTest, MinimisedQueryFailureSkipsTheRestoreOnly) {
  windows.show_convert_panel();
  panel()->minimized = true;
  panel()->fail_minimized_query = "no state";
  // When the minimised state cannot be read, the restore is skipped, but the window is still shown
  // and nothing is logged for the failed query.
  windows.show_convert_panel();
  EXPECT_TRUE(panel()->minimized);
  EXPECT_TRUE(panel()->visible);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AppWindowsTest, PanelCreationFailureIsLoggedAndShownAndRetriedLater) {
  fake.windows->fail_create = "no display";
  windows.show_convert_panel();
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[window] 创建 convert-panel 窗口失败: no display"});
  // The error text goes both to the log and to the start-up error callback. A later call with
  // creation working makes the panel, so a failure leaves nothing that blocks a retry.
  EXPECT_EQ(startup_errors, std::vector<std::string>{"窗口创建失败：no display"});
  fake.windows->fail_create.reset();
  windows.show_convert_panel();
  EXPECT_TRUE(panel());
}

TEST_F(AppWindowsTest, FloatNotificationOpensAtTheCornerOfTheMonitorUnderThePointer) {
  fake.windows->cursor = PhysicalPosition{2500, 700};
  windows.show_float_notify();
  ASSERT_TRUE(float_window());
  const auto& spec = float_window()->spec;
  ASSERT_TRUE(spec.position);
  // Worked: the pointer at x 2500 is on the secondary, whose work area ends at 1280 + 1706.7 =
  // 2986.7 logical; subtracting the 360-wide window and the 16 margin gives about 2610.7. For y,
  // the 76-high window and the 16 margin are subtracted from the work area's bottom at 933.3.
  EXPECT_DOUBLE_EQ(spec.position->x, 1920 / 1.5 + 2560 / 1.5 - 360 - 16);
  EXPECT_DOUBLE_EQ(spec.position->y, 1400 / 1.5 - 76 - 16);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_TRUE(spec.skip_taskbar);
  EXPECT_FALSE(spec.resizable);
  EXPECT_EQ(spec.route, "index.html#/float-notify");
}

TEST_F(AppWindowsTest, FloatNotificationWithoutMonitorsGoesTo100x100AndIsReusedLater) {
  fake.windows->monitor_list.clear();
  fake.windows->primary_index.reset();
  windows.show_float_notify();
  // With no monitors at all, the position falls back to the fixed point (100,100).
  EXPECT_DOUBLE_EQ(float_window()->spec.position->x, 100);
  EXPECT_DOUBLE_EQ(float_window()->spec.position->y, 100);
  float_window()->visible = false;
  float_window()->position = {555, 444};
  // A second show reuses the hidden window and shows it without sending it back to a corner.
  windows.show_float_notify();
  EXPECT_EQ(fake.windows->created.size(), 1u);
  EXPECT_TRUE(float_window()->visible);
  EXPECT_EQ(float_window()->position, (PhysicalPosition{555, 444}));  // left where it was
}

TEST_F(AppWindowsTest, CallsFromOtherThreadsRunOnTheMainLoop) {
  // The call from another thread only posts work, so no window exists until the loop runs its
  // pending tasks.
  std::thread([this] { windows.show_float_notify(); }).join();
  EXPECT_FALSE(float_window());
  fake.loop->run_pending();
  EXPECT_TRUE(float_window());
}

TEST_F(AppWindowsTest, ExpandingWhileKeepingThePositionPushesTheWindowBackInside) {
  windows.show_float_notify();
  // Left edge 300 px from the right edge of the primary work area.
  float_window()->position = {1920 - 300, 500};
  ASSERT_TRUE(windows.set_float_notify_expanded(true, true));
  EXPECT_EQ(float_window()->size, (PhysicalSize{420, 184}));
  // Worked: the left edge at 1620 plus the expanded width of 420 reaches 2040, past the 1920
  // work-area edge, so x becomes 1920 − 420 − 16 = 1484; y 500 already fits and stays.
  EXPECT_EQ(float_window()->position, (PhysicalPosition{1920 - 420 - 16, 500}));
}

TEST_F(AppWindowsTest, CollapsingWithoutKeepingThePositionGoesToTheCorner) {
  fake.windows->cursor = PhysicalPosition{2500, 700};
  windows.show_float_notify();
  float_window()->position = {2000, 100};  // on the secondary monitor
  ASSERT_TRUE(windows.set_float_notify_expanded(false, false));
  // 540×114 physical is the collapsed 360×76 logical size at scale 1.5.
  EXPECT_EQ(float_window()->size, (PhysicalSize{540, 114}));
  // The logical corner converted with the monitor's scale.
  EXPECT_EQ(float_window()->position,
            (PhysicalPosition{
                // The corner in logical units, (2986.7 − 376, 933.3 − 92), is scaled by 1.5 and
                // rounded to the nearest pixel.
                static_cast<std::int32_t>(std::lround((1920 / 1.5 + 2560 / 1.5 - 376) * 1.5)),
                static_cast<std::int32_t>(std::lround((1400 / 1.5 - 92) * 1.5))}));
}

TEST_F(AppWindowsTest, ResizeFailureAnswersTheErrorAndMovesNothing) {
  windows.show_float_notify();
  const auto before = float_window()->position;
  float_window()->fail_resize = "resize refused";
  const auto status = windows.set_float_notify_expanded(true, true);
  // The resize comes before any move, so when it fails its error is returned and the position is
  // left as it was.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "resize refused");
  EXPECT_EQ(float_window()->position, before);
}

TEST_F(AppWindowsTest, UnreadablePositionFallsBackToTheCorner) {
  windows.show_float_notify();
  float_window()->position = {300, 300};
  float_window()->fail_position = "no position";
  ASSERT_TRUE(windows.set_float_notify_expanded(true, true));
  // Without a readable position, the window goes to the primary's corner at its expanded size:
  // 1920 − 420 − 16 = 1484 and 1040 − 184 − 16 = 840.
  EXPECT_EQ(float_window()->position, (PhysicalPosition{1920 - 420 - 16, 1040 - 184 - 16}));
}

TEST_F(AppWindowsTest, RestoredPositionIsClampedIntoTheMonitorItLiesOn) {
  windows.show_float_notify();
  ASSERT_TRUE(windows.restore_float_notify_position(1900, 1030));
  // Worked: 1900 exceeds 1920 − 360 − 16 = 1544, and 1030 exceeds 1040 − 76 − 16 = 948, so both
  // are pulled back using the collapsed size and the margin.
  EXPECT_EQ(float_window()->position, (PhysicalPosition{1920 - 360 - 16, 1040 - 76 - 16}));
}

TEST_F(AppWindowsTest, PositionFromARemovedMonitorUsesTheWindowsCurrentMonitor) {
  windows.show_float_notify();
  float_window()->position = {2000, 100};                         // on the secondary monitor now
  ASSERT_TRUE(windows.restore_float_notify_position(9000, 300));  // a monitor since removed
  // Clamped with the window's current outer size and the margin of that monitor (16 × 1.5).
  EXPECT_EQ(float_window()->position, (PhysicalPosition{1920 + 2560 - 360 - 24, 300}));
}

TEST_F(AppWindowsTest, NegativeCoordinatesOnALeftMonitorAreAccepted) {
  fake.windows->monitor_list.push_back(
      Monitor{"left", {-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 1.0});
  windows.show_float_notify();
  ASSERT_TRUE(windows.restore_float_notify_position(-1200, 300));
  // The point lies inside the left monitor's work area, which starts at x −1920, so it is already
  // in bounds and is used as given.
  EXPECT_EQ(float_window()->position, (PhysicalPosition{-1200, 300}));
}

TEST_F(AppWindowsTest, NoMonitorAtAllMovesToThePointUnchanged) {
  windows.show_float_notify();
  fake.windows->monitor_list.clear();
  fake.windows->primary_index.reset();
  ASSERT_TRUE(windows.restore_float_notify_position(-7, 12345));
  // With no monitor to clamp into, even a point far from any screen is applied unchanged.
  EXPECT_EQ(float_window()->position, (PhysicalPosition{-7, 12345}));
}

TEST_F(AppWindowsTest, FloatCommandsWithoutTheWindowDoNothing) {
  // Each of these commands answers success when its window does not exist, and none of them
  // creates one.
  EXPECT_TRUE(windows.set_float_notify_expanded(true, true));
  EXPECT_TRUE(windows.restore_float_notify_position(1, 1));
  EXPECT_TRUE(windows.hide_convert_panel());
  EXPECT_TRUE(fake.windows->created.empty());
}

TEST_F(AppWindowsTest, AutoParseLinkArrivesAtOnceForAnExistingPanel) {
  windows.show_convert_panel();
  panel()->visible = false;
  events.listen(kConvertPanel, "auto-parse-link");
  // The panel already exists, so the auto-parse event is emitted at once and no delay is
  // scheduled.
  windows.open_convert_panel(true);
  fake.loop->run_pending();
  EXPECT_TRUE(panel()->visible);
  EXPECT_TRUE(event_delivered(kConvertPanel, "auto-parse-link"));
  EXPECT_TRUE(delays.empty());
}

TEST_F(AppWindowsTest, AutoParseLinkWaitsForANewPanel) {
  windows.open_convert_panel(true);
  ASSERT_TRUE(panel());
  events.listen(kConvertPanel, "auto-parse-link");
  fake.loop->run_pending();
  EXPECT_FALSE(event_delivered(kConvertPanel, "auto-parse-link"));
  // A newly made panel gets a 400 ms delay before the event is sent; the test fires the recorded
  // task by hand and only then sees the delivery.
  ASSERT_EQ(delays, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(400)});
  delayed.front()();
  fake.loop->run_pending();
  EXPECT_TRUE(event_delivered(kConvertPanel, "auto-parse-link"));
}

TEST_F(AppWindowsTest, OpeningWithoutAutoParseOnlyShows) {
  windows.open_convert_panel(false);
  events.listen(kConvertPanel, "auto-parse-link");
  // Without auto-parse, neither a new panel nor an existing one gets the event or a delay.
  windows.open_convert_panel(false);
  fake.loop->run_pending();
  EXPECT_FALSE(event_delivered(kConvertPanel, "auto-parse-link"));
  EXPECT_TRUE(delays.empty());
}

TEST_F(AppWindowsTest, HidingTwiceAnswersNullBothTimes) {
  windows.show_convert_panel();
  EXPECT_TRUE(windows.hide_convert_panel());
  // Hiding an already hidden panel still succeeds; only a failing hide reports its error.
  EXPECT_TRUE(windows.hide_convert_panel());
  EXPECT_FALSE(panel()->visible);
  panel()->fail_hide = "hide refused";
  EXPECT_EQ(windows.hide_convert_panel().error(), "hide refused");
}

TEST_F(AppWindowsTest, EventsReachOnlyWindowsThatListen) {
  windows.show_convert_panel();
  windows.show_float_notify();
  events.listen(kFloatNotify, "clipboard-detected");
  // emit queues the delivery on the loop and sends it only to labels registered with listen.
  events.emit("clipboard-detected", Json::object());
  fake.loop->run_pending();
  EXPECT_TRUE(event_delivered(kFloatNotify, "clipboard-detected"));
  EXPECT_FALSE(event_delivered(kConvertPanel, "clipboard-detected"));
}

}  // namespace
}  // namespace quorv
