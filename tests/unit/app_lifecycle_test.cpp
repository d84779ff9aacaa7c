// The host from start-up to its end on the fake platform: the order of the start, the six-hourly
// check on the loop's clock, dialogs that hold up page calls, and an end that leaves no background
// work behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "facility_test_support.hpp"
#include "feature_harness.hpp"
#include "platform/fake/fake_platform.hpp"

namespace quorv {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class AppLifecycleTest : public ::testing::Test {
 protected:
  AppLifecycleTest() : root(testing::make_temp_dir()), fake(root) {
    updates.config = built_in_updater_config();
    updates.get = [this](const std::string&, const std::string&) -> Result<UpdateHttpResponse> {
      ++checks;
      return UpdateHttpResponse{204, ""};
    };
    updates.make_installer = [] { return std::unique_ptr<UpdateInstaller>(); };
  }
  ~AppLifecycleTest() override {
    fake.loop->end();
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // A task runner that runs nothing by itself, so the start can be seen in order.
  fake::ManualTaskRunner& manual_tasks() {
    auto manual = std::make_unique<fake::ManualTaskRunner>();
    auto* tasks = manual.get();
    fake.platform.tasks = std::move(manual);
    fake.tasks = tasks;
    return *tasks;
  }
  // Builds the host; with `run_setup` its start-up runs too, else only the panel is made.
  void start(bool run_setup) {
    app = std::make_unique<App>(state, fake.platform, log, PageBundle({}), updates);
    ASSERT_TRUE(app->build(1, argv));
    if (run_setup) {
      app->setup();
    } else {
      app->services().windows.show_convert_panel();
    }
  }
  std::shared_ptr<fake::FakeWindow> panel() { return fake.windows->window("convert-panel"); }
  void post(const std::string& message) {
    fake.windows->events.on_page_message("convert-panel", message);
  }
  // The ids the panel's page was answered, in order.
  std::vector<int> answered() {
    std::vector<int> ids;
    for (const auto& script : panel()->scripts) {
      const Json message = testing::page_message_of(script);
      if (message.is_object() && message.contains("id")) ids.push_back(message["id"].get<int>());
    }
    return ids;
  }

  std::filesystem::path root;
  AppState state;
  fake::FakePlatform fake;
  RecordingLog log;
  UpdateEnvironment updates;
  std::atomic<int> checks{0};
  std::unique_ptr<App> app;
  char arg0[8] = "quorvix";
  char* argv[1] = {arg0};
};

TEST_F(AppLifecycleTest, StartUpRunsTheWatcherThePanelOneCheckAndThenTheSixHourTimer) {
  auto& tasks = manual_tasks();
  std::vector<std::string> journal;
  tasks.on_submit = [&](const std::string& name) {
    journal.push_back(name + " after " + std::to_string(fake.windows->created.size()) +
                      " window(s) and " + std::to_string(fake.loop->timer_delays().size()) +
                      " timer(s)");
  };
  start(/*run_setup=*/true);
  EXPECT_EQ(journal, (std::vector<std::string>{"clipboard watcher after 0 window(s) and 0 timer(s)",
                                               "update check after 1 window(s) and 0 timer(s)"}));
  ASSERT_EQ(fake.windows->created.size(), 1u);
  EXPECT_EQ(fake.windows->created[0].label, "convert-panel");
  EXPECT_EQ(fake.loop->timer_delays(), std::vector<std::chrono::milliseconds>{21'600'000ms});

  ASSERT_TRUE(tasks.run("update check"));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(log.lines().back(), "[updater] 当前已是最新版本");
  // The first re-check comes six hours after the start, not before, then every six hours.
  fake.loop->advance(21'599'999ms);
  EXPECT_EQ(tasks.names(), std::vector<std::string>{"clipboard watcher"});
  fake.loop->advance(1ms);
  EXPECT_EQ(tasks.names(), (std::vector<std::string>{"clipboard watcher", "update check"}));
  ASSERT_TRUE(tasks.run("update check"));
  fake.loop->advance(21'600'000ms);
  ASSERT_TRUE(tasks.run("update check"));
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(fake.loop->now(), 43'200'000ms);
}

TEST_F(AppLifecycleTest, QuittingStopsTheWatcherBeforeTheHostGoes) {
  // Without change notices the watcher reads every cycle, so one left running would show.
  fake.clipboard->tells_changes = false;
  fake.clipboard->answers = {
      ClipboardRead{ClipboardRead::Kind::Text, "# Answer\n\n- one\n- two\n"}};
  start(/*run_setup=*/true);
  ASSERT_TRUE(wait_until([&] { return fake.clipboard->read_count() >= 2; }));
  fake.loop->end();
  app.reset();
  // A watcher left running would read again within one cycle (and use the freed host).
  const int reads = fake.clipboard->read_count();
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(fake.clipboard->read_count(), reads);
}

TEST_F(AppLifecycleTest, AClipboardReadInFlightWhenTheProgramQuitsAnswersNothing) {
  start(/*run_setup=*/false);
  fake.clipboard->hold();
  post(R"({"id":1,"cmd":"read_clipboard_text"})");
  ASSERT_TRUE(wait_until([&] { return fake.clipboard->waiting() == 1; }));
  auto window = panel();
  // The loop ends and the host goes while the read still waits for the clipboard's owner.
  std::thread owner([&] {
    std::this_thread::sleep_for(100ms);
    fake.clipboard->release();
  });
  fake.loop->end();
  app.reset();
  owner.join();
  EXPECT_TRUE(window->scripts.empty());
}

TEST_F(AppLifecycleTest, PageCallsWaitWhileTheFolderPickerIsOpen) {
  start(/*run_setup=*/false);
  fake.folder_picker->answer = root / "picked";
  std::vector<std::vector<int>> answered_while_open;
  fake.folder_picker->while_open = [&] {
    // What the window system delivers while the dialog's nested loop runs.
    if (fake.folder_picker->shown == 1) {
      post(R"({"id":2,"cmd":"get_app_version"})");
      post(R"({"id":3,"cmd":"select_download_dir","args":{"currentDir":null}})");
      post(R"({"id":4,"cmd":"event.emit","args":{"event":"x","payload":1}})");
    }
    fake.loop->run_pending();
    answered_while_open.push_back(answered());
  };
  post(R"({"id":1,"cmd":"select_download_dir","args":{"currentDir":null}})");
  fake.loop->run_pending();
  // The second picker opened only after the first had closed and answered.
  EXPECT_EQ(answered_while_open, (std::vector<std::vector<int>>{{}, {1, 2}}));
  EXPECT_EQ(answered(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(fake.folder_picker->shown, 2);
}

TEST_F(AppLifecycleTest, TheStartUpDialogHoldsUpPageCallsToo) {
  start(/*run_setup=*/false);
  std::vector<int> answered_while_open = {-1};
  fake.message_box->while_open = [&] {
    post(R"({"id":1,"cmd":"get_app_version"})");
    fake.loop->run_pending();
    answered_while_open = answered();
  };
  app->show_startup_error("窗口创建失败：no display");
  EXPECT_TRUE(answered_while_open.empty());
  fake.loop->run_pending();
  EXPECT_EQ(answered(), std::vector<int>{1});
}

}  // namespace
}  // namespace quorv
