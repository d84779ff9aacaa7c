/*
 * Drives App's build and setup against the fake platform and checks the state it starts with, what
 * build registers, how setup refuses an unusable web view runtime, and how the host answers close
 * requests, page messages, window moves and exit requests. Each test gets a fresh fixture whose
 * App holds the shared state, the fake platform and the log. Build must succeed before setup or
 * any window call, and pages are answered only once the fake loop's pending tasks run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.hpp"
#include "platform/fake/fake_platform.hpp"

namespace quorv {
namespace {

class AppStartupTest : public ::testing::Test {
 protected:
  // The folder name joins the run's random seed with the test's name, so the tests of one run
  // never share a folder under the temp directory.
  AppStartupTest()
      : root(std::filesystem::temp_directory_path() /
             ("quorv-app-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        fake(root),
        app(state, fake.platform, log, PageBundle({})) {}
  ~AppStartupTest() override { std::filesystem::remove_all(root); }

  std::filesystem::path root;
  AppState state;
  fake::FakePlatform fake;
  RecordingLog log;
  // App is declared after state, fake and log because members are built in declaration order and
  // its constructor receives those three by reference.
  App app;
  // argv holds one writable program name, and every call to build passes it with argc 1.
  char arg0[8] = "quorvix";
  char* argv[1] = {arg0};
};

TEST_F(AppStartupTest, StateStartsWithEverythingOnAndTheBuiltInHosts) {
  EXPECT_EQ(state.settings.get(), AppSettings{});
  EXPECT_TRUE(state.settings.get()->minimize_to_tray);
  // 16 is the count of built-in share hosts, and the front() check pins their order as well as
  // their number.
  EXPECT_EQ(state.share_hosts.get()->size(), 16u);
  EXPECT_EQ(state.share_hosts.get()->front(), "chat.deepseek.com");
  // The latest clipboard capture and the pending update both start unset.
  EXPECT_FALSE(*state.clipboard.get());
  EXPECT_FALSE(*state.pending_update.get());
  EXPECT_TRUE(state.convert_shortcuts.get()->empty());
}

TEST_F(AppStartupTest, ASecondCopyEndsBeforeDoingAnything) {
  fake.single_instance->role = InstanceRole::Secondary;
  // For the secondary role, build returns false and stops before registering any command or
  // creating any window, so the caller can end at once.
  EXPECT_FALSE(app.build(1, argv));
  EXPECT_FALSE(app.commands().contains("get_app_version"));
  EXPECT_TRUE(fake.windows->created.empty());
}

TEST_F(AppStartupTest, TheRunningCopyShowsItsPanelWhenAnotherStarts) {
  ASSERT_TRUE(app.build(1, argv));
  // Build hands the single-instance facility a callback for later starts, and the test calls it as
  // another copy would. The first call creates the panel through a posted task, which is why
  // run_pending comes before the check.
  ASSERT_TRUE(fake.single_instance->second_start);
  fake.single_instance->second_start();
  fake.loop->run_pending();
  ASSERT_TRUE(fake.windows->window("convert-panel"));
  auto panel = fake.windows->window("convert-panel");
  panel->minimized = true;
  panel->visible = false;
  // The second start must reuse the window, so it is un-minimised and shown, and the created count
  // stays at 1.
  fake.single_instance->second_start();
  fake.loop->run_pending();
  EXPECT_FALSE(panel->minimized);
  EXPECT_TRUE(panel->visible);
  EXPECT_EQ(fake.windows->created.size(), 1u);
}

TEST_F(AppStartupTest, BuildRegistersTheProgramCommandsAndTheFacilities) {
  ASSERT_TRUE(app.build(1, argv));
  for (const char* name : {"open_convert_panel",
                           "hide_convert_panel",
                           "get_app_version",
                           "set_float_notify_expanded",
                           "restore_float_notify_position",
                           "set_app_settings",
                           "is_autostart_enabled",
                           "set_autostart_enabled",
                           "get_latest_clipboard",
                           "read_clipboard_text",
                           "set_ai_share_hosts",
                           "apply_convert_shortcuts",
                           "save_downloaded_file",
                           "download_to_folder",
                           "select_download_dir",
                           "get_default_download_dir",
                           "open_path",
                           "reveal_path",
                           "get_pending_update",
                           "install_update",
                           "store.save",
                           "http.fetch",
                           "event.emit",
                           "window.set_size",
                           "path.join",
                           "shell.open"}) {
    // The name is streamed so that a failing check says which command is missing.
    EXPECT_TRUE(app.commands().contains(name)) << name;
  }
}

TEST_F(AppStartupTest, OldRuntimeShowsTheDialogAndEndsWithCodeOneBeforeAnythingStarts) {
  fake.runtime->version_text = "89.0.774.57";
  ASSERT_TRUE(app.build(1, argv));
  app.setup();
  ASSERT_EQ(fake.message_box->shown.size(), 1u);
  EXPECT_EQ(fake.message_box->shown[0].first, "Quorvix 无法启动");
  EXPECT_EQ(
      fake.message_box->shown[0].second,
      "当前 Microsoft Edge WebView2 运行时版本为 89.0.774.57，低于应用所需的 90，无法显示界面。" +
          fake.runtime->install_hint());
  // Quit code 1 with no window, hotkey or clipboard read shows that the version check runs before
  // any of them; the log holds only the version line.
  EXPECT_EQ(fake.loop->quit_code(), 1);
  EXPECT_TRUE(fake.windows->created.empty());
  EXPECT_TRUE(fake.hotkeys->registered.empty());
  EXPECT_EQ(fake.clipboard->reads, 0);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[startup] WebView2 运行时版本: 89.0.774.57"});
}

TEST_F(AppStartupTest, MissingRuntimeShowsItsOwnDialog) {
  fake.runtime->installed = false;
  ASSERT_TRUE(app.build(1, argv));
  app.setup();
  ASSERT_EQ(fake.message_box->shown.size(), 1u);
  // rfind at position 0 checks only that the message starts with the missing-runtime text;
  // whatever follows it is not checked.
  EXPECT_EQ(fake.message_box->shown[0].second.rfind(
                "未检测到 Microsoft Edge WebView2 运行时，应用无法显示界面。", 0),
            0u);
  EXPECT_EQ(fake.loop->quit_code(), 1);
  EXPECT_TRUE(fake.windows->created.empty());
}

TEST_F(AppStartupTest, CloseRequestFollowsTheMinimiseToTraySetting) {
  ASSERT_TRUE(app.build(1, argv));
  app.services().windows.show_convert_panel();
  auto& hooks = fake.windows->events;
  // Before the pages pushed settings the host default (on) hides the window.
  EXPECT_TRUE(hooks.on_close_requested("convert-panel"));
  EXPECT_FALSE(fake.windows->window("convert-panel")->visible);
  EXPECT_FALSE(fake.loop->quit_code());
  // The float notification closes normally.
  EXPECT_FALSE(hooks.on_close_requested("float-notify"));
  EXPECT_FALSE(fake.loop->quit_code());
  // With the setting off the whole program ends with code 0.
  ASSERT_TRUE(state.settings.set(AppSettings{true, true, false}));
  EXPECT_FALSE(hooks.on_close_requested("convert-panel"));
  EXPECT_EQ(fake.loop->quit_code(), 0);
}

TEST_F(AppStartupTest, CloseRequestEndsTheProgramWhenTheSettingsCannotBeRead) {
  ASSERT_TRUE(app.build(1, argv));
  app.services().windows.show_convert_panel();
  // poison makes the settings unreadable, and the hook then takes the ending path with code 0
  // rather than hiding.
  state.settings.poison();
  EXPECT_FALSE(fake.windows->events.on_close_requested("convert-panel"));
  EXPECT_EQ(fake.loop->quit_code(), 0);
}

TEST_F(AppStartupTest, HidingFailureInTheCloseHookStillCancelsTheClose) {
  ASSERT_TRUE(app.build(1, argv));
  app.services().windows.show_convert_panel();
  fake.windows->window("convert-panel")->fail_hide = "cannot hide";
  // A failed hide does not become a close: the hook still cancels it, and the loop gets no quit
  // code.
  EXPECT_TRUE(fake.windows->events.on_close_requested("convert-panel"));
  EXPECT_FALSE(fake.loop->quit_code());
}

TEST_F(AppStartupTest, PagesReachCommandsThroughTheBridgeAndGetOneAnswerEach) {
  ASSERT_TRUE(app.build(1, argv));
  app.services().windows.show_convert_panel();
  auto panel = fake.windows->window("convert-panel");
  fake.windows->events.on_page_message("convert-panel",
                                       R"({"id":1,"cmd":"get_app_version","args":{}})");
  fake.windows->events.on_page_message("convert-panel", R"({"id":2,"cmd":"nope"})");
  // "garbage" has no readable id, so nothing is answered for it; the two scripts belong to ids 1
  // and 2, in arrival order.
  fake.windows->events.on_page_message("convert-panel", "garbage");
  fake.loop->run_pending();
  ASSERT_EQ(panel->scripts.size(), 2u);
  // Each answer is a script that calls window.__quorvReceive with the reply JSON passed as an
  // escaped string literal.
  EXPECT_EQ(panel->scripts[0],
            R"(window.__quorvReceive(JSON.parse("{\"id\":1,\"ok\":true,\"value\":\"1.0.4\"}"));)");
  EXPECT_EQ(
      panel->scripts[1],
      R"(window.__quorvReceive(JSON.parse("{\"id\":2,\"ok\":false,\"error\":\"command nope not found\"}"));)");
}

TEST_F(AppStartupTest, AWindowIsToldOfItsOwnMovesOnly) {
  ASSERT_TRUE(app.build(1, argv));
  app.services().windows.show_convert_panel();
  app.services().windows.show_float_notify();
  fake.loop->run_pending();
  for (const char* label : {"convert-panel", "float-notify"}) {
    fake.windows->events.on_page_message(
        label, R"({"id":1,"cmd":"event.listen","args":{"event":"window-moved"}})");
  }
  fake.loop->run_pending();
  // Both windows listen, but a move of float-notify must reach only float-notify, so the panel's
  // scripts are scanned for the event name.
  fake.windows->events.on_moved("float-notify", PhysicalPosition{-40, 700});
  fake.loop->run_pending();
  const auto& scripts = fake.windows->window("float-notify")->scripts;
  EXPECT_EQ(
      scripts.back(),
      R"(window.__quorvReceive(JSON.parse("{\"event\":\"window-moved\",\"payload\":{\"x\":-40,\"y\":700}}"));)");
  for (const auto& s : fake.windows->window("convert-panel")->scripts) {
    EXPECT_EQ(s.find("window-moved"), std::string::npos) << s;
  }
}

TEST_F(AppStartupTest, AnExitThatCannotReachTheLoopEndsTheProcessWithTheSameCode) {
  // With the loop refusing the quit, request_exit must end the process itself; EXPECT_EXIT runs it
  // in a child process and checks for exit code 3.
  fake.loop->accept_quit = false;
  EXPECT_EXIT(app.request_exit(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace quorv
