/*
 * Exercises the settings, autostart, share-host and clipboard commands through a CommandRegistry
 * built on the built-in permission set, with a FeatureHarness supplying fake services and shared
 * state. Each test calls commands by name as a given window and then checks both the answer and
 * what the harness holds afterwards: the settings record, the share hosts, the tray fake and the
 * autostart fake. Some tests call set_app_settings straight on the services to reach the tray and
 * lock-failure paths without argument parsing.
 */
#include "app/host_settings.hpp"

#include <gtest/gtest.h>

#include "app/feature_commands.hpp"
#include "app/main_tray.hpp"
#include "clipboard/share_hosts.hpp"
#include "feature_harness.hpp"
#include "shell/bridge_message.hpp"

namespace quorv {
namespace {

using testing::FeatureHarness;

class HostSettingsTest : public ::testing::Test {
 protected:
  // Both command groups are registered on the same harness services, so a dispatched command and a
  // direct set_app_settings call read and write the same settings holder and tray fake.
  HostSettingsTest() : commands(PermissionSet::built_in()) {
    register_settings_commands(commands, h.services);
    register_clipboard_commands(commands, h.services);
  }
  Result<Json> call(const std::string& name, Json args, const std::string& window = kConvertPanel) {
    return call_args(Args(name, std::move(args)), window);
  }
  // The answer is kept only if dispatch runs the callback before it returns; a command that
  // answers later shows up here as the failure "no answer" instead of blocking the test.
  Result<Json> call_args(Args args, const std::string& window = kConvertPanel) {
    std::optional<Result<Json>> answer;
    const std::string name = args.command();
    commands.dispatch(name, std::move(args), {window},
                      [&](Result<Json> r) { answer.emplace(std::move(r)); });
    return answer ? *answer : Result<Json>(fail("no answer"));
  }
  AppSettings stored() { return *h.state.settings.get(); }
  // True while the tray fake has an icon registered under kMainTray.
  bool tray() { return h.fake.tray->exists(kMainTray); }

  FeatureHarness h;
  CommandRegistry commands;
};

// The record's fields are, in order, clipboardListening, floatNotify and minimizeToTray; a missing
// minimizeToTray member is stored as true, and members the record does not know are ignored.
TEST_F(HostSettingsTest, TheObjectFormDefaultsCloseToTrayToOn) {
  ASSERT_TRUE(call("set_app_settings",
                   {{"settings", {{"clipboardListening", true}, {"floatNotify", false}}}}));
  // clipboardListening true and floatNotify false come from the call; the third field is true
  // because the call left minimizeToTray out, and that turns the tray on.
  EXPECT_EQ(stored(), (AppSettings{true, false, true}));
  EXPECT_TRUE(tray());
  ASSERT_TRUE(call("set_app_settings", {{"settings",
                                         {{"floatNotify", true},
                                          {"clipboardListening", false},
                                          {"minimizeToTray", false},
                                          {"extra", "ignored"}}}}));
  // Turning minimizeToTray off removes the tray icon that the first call created.
  EXPECT_EQ(stored(), (AppSettings{false, true, false}));
  EXPECT_FALSE(tray());
}

// The array form is positional; with two elements the third field takes the same default as the
// object form, so {true, false} is stored as {true, false, true}.
TEST_F(HostSettingsTest, TheArrayFormTakesTwoOrThreeBooleans) {
  ASSERT_TRUE(call("set_app_settings", {{"settings", {false, true, false}}}));
  EXPECT_EQ(stored(), (AppSettings{false, true, false}));
  ASSERT_TRUE(call("set_app_settings", {{"settings", {true, false}}}));
  EXPECT_EQ(stored(), (AppSettings{true, false, true}));
}

// Each case must fail with its expected fragment and with the argument name `settings` in the
// text, and none may touch the stored record or the tray.
TEST_F(HostSettingsTest, MalformedSettingsNameTheProblemAndChangeNothing) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"clipboardListening", true}}, "missing field `floatNotify`"},
      {{{"clipboardListening", "yes"}, {"floatNotify", true}},
       "invalid type for `clipboardListening`: string \"yes\", expected a boolean"},
      {{{"clipboardListening", true}, {"floatNotify", true}, {"minimizeToTray", 1}},
       "invalid type for `minimizeToTray`"},
      {Json::array({true}), "invalid length 1"},
      {Json::array({true, false, true, true}), "invalid length 4"},
      {Json::array({true, 0}), "invalid type for `floatNotify`"},
      {"on", "expected struct AppSettings"},
  };
  // A preset that differs from every record the cases could yield, so any partial write would
  // show.
  h.state.settings.set(AppSettings{true, true, false});
  for (const auto& [settings, expected] : cases) {
    auto answer = call("set_app_settings", {{"settings", settings}});
    ASSERT_FALSE(answer) << settings.dump();
    EXPECT_NE(answer.error().find(expected), std::string::npos) << answer.error();
    EXPECT_NE(answer.error().find("`settings`"), std::string::npos);
  }
  // An args object with no `settings` member at all is also refused.
  EXPECT_FALSE(call("set_app_settings", Json::object()));
  EXPECT_EQ(stored(), (AppSettings{true, true, false}));
  // No failed call got as far as building the tray.
  EXPECT_EQ(h.fake.tray->creations, 0);
}

TEST_F(HostSettingsTest, ARepeatedMemberOrANullCloseToTrayIsRefused) {
  // Repeats only exist in the text a page sends, so these calls come as page messages.
  auto call_text = [&](const std::string& settings) {
    auto parsed = parse_page_message(R"({"id":1,"cmd":"set_app_settings","args":{"settings":)" +
                                     settings + "}}");
    auto& message = std::get<PageCall>(parsed);
    // The repeats found by the parser travel beside the JSON args, which by then hold one value
    // per name and could not show the repeat.
    return call_args(Args(message.command, message.args, nullptr, message.repeats));
  };
  const std::pair<std::string, std::string> cases[] = {
      {R"({"clipboardListening":true,"floatNotify":true,"floatNotify":false})",
       "duplicate field `floatNotify`"},
      {R"({"clipboardListening":false,"clipboardListening":true,"floatNotify":true})",
       "duplicate field `clipboardListening`"},
      {R"({"clipboardListening":true,"floatNotify":true,"minimizeToTray":false,"minimizeToTray":true})",
       "duplicate field `minimizeToTray`"},
      {R"({"clipboardListening":true,"floatNotify":true,"minimizeToTray":null})",
       "invalid type for `minimizeToTray`: null, expected a boolean"},
  };
  h.state.settings.set(AppSettings{true, true, false});
  for (const auto& [settings, expected] : cases) {
    auto answer = call_text(settings);
    ASSERT_FALSE(answer) << settings;
    // The whole text is fixed: a prefix naming the argument and the command, then the specific
    // reason.
    EXPECT_EQ(answer.error(),
              "invalid args `settings` for command `set_app_settings`: " + expected);
  }
  EXPECT_EQ(stored(), (AppSettings{true, true, false}));
  EXPECT_EQ(h.fake.tray->creations, 0);
  // Members the record does not know may repeat: they are ignored anyway.
  ASSERT_TRUE(call_text(R"({"x":1,"x":2,"clipboardListening":true,"floatNotify":false})"));
  EXPECT_EQ(stored(), (AppSettings{true, false, true}));
}

// A second call with the tray still wanted leaves the existing icon alone, so only one creation is
// counted; once the tray is removed and creation fails, the call fails with the tray's text, logs
// one line and keeps the previous record instead of storing {false, false, true}.
TEST_F(HostSettingsTest, TheTrayIsCreatedOnceAndItsFailureKeepsTheSettings) {
  ASSERT_TRUE(set_app_settings(h.services, {true, true, true}));
  ASSERT_TRUE(set_app_settings(h.services, {true, false, true}));
  EXPECT_EQ(h.fake.tray->creations, 1);

  remove_tray(h.services);
  h.fake.tray->fail_create = "no tray host";
  auto failed = set_app_settings(h.services, {false, false, true});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no tray host");
  EXPECT_EQ(h.log.lines(), std::vector<std::string>{"[tray] 创建托盘图标失败: no tray host"});
  EXPECT_EQ(stored(), (AppSettings{true, false, true}));
}

// A poisoned holder makes the call answer kSettingsLockFailed.
TEST_F(HostSettingsTest, AFailedHolderAnswersTheLockText) {
  h.state.settings.poison();
  EXPECT_EQ(set_app_settings(h.services, {true, true, false}).error(), kSettingsLockFailed);
}

// The icon carries a tooltip, PNG bytes and two menu items; an unknown item id does nothing, a
// left-click release opens the convert panel, and the quit item ends the program with exit code 0.
TEST_F(HostSettingsTest, TheTrayMenuShowsThePanelOrQuits) {
  ASSERT_TRUE(set_app_settings(h.services, {true, true, true}));
  const TraySpec& icon = h.fake.tray->icons.at(kMainTray);
  EXPECT_EQ(icon.tooltip, "Quorvix");
  EXPECT_TRUE(icon.icon_png.starts_with("\x89PNG"));
  ASSERT_EQ(icon.menu.size(), 2u);
  EXPECT_EQ(icon.menu[0].label, "打开主面板");
  EXPECT_EQ(icon.menu[1].label, "退出");
  icon.on_menu_item("unknown");
  EXPECT_TRUE(h.labels_created().empty());
  icon.on_left_click_release();
  EXPECT_EQ(h.labels_created(), std::vector<std::string>{kConvertPanel});
  icon.on_menu_item(kTrayQuit);
  EXPECT_EQ(h.exit_codes, std::vector<int>{0});
}

// The plain command names and the autostart.* names reach the same fake, so a change made through
// one form is read back through the other.
TEST_F(HostSettingsTest, AutostartFollowsTheFacility) {
  EXPECT_EQ(call("is_autostart_enabled", Json::object()).value(), false);
  ASSERT_TRUE(call("set_autostart_enabled", {{"enabled", true}}));
  EXPECT_TRUE(h.fake.autostart->enabled);
  EXPECT_EQ(call("autostart.is_enabled", Json::object()).value(), true);
  ASSERT_TRUE(call("autostart.disable", Json::object()));
  EXPECT_FALSE(h.fake.autostart->enabled);
  EXPECT_FALSE(call("set_autostart_enabled", {{"enabled", "yes"}}));
  // The facility is open to the program's windows only.
  EXPECT_FALSE(call("autostart.enable", Json::object(), "stranger"));
}

// An empty list leaves 16 hosts in place; a non-empty list is stored lowercased, with empty and
// repeated entries kept as given; a list holding a non-string is refused, and a poisoned holder
// answers kShareHostsLockFailed.
TEST_F(HostSettingsTest, ShareHostsAreLoweredAndNeverEmptied) {
  ASSERT_TRUE(call("set_ai_share_hosts", {{"hosts", Json::array()}}));
  EXPECT_EQ(h.state.share_hosts.get()->size(), 16u);
  ASSERT_TRUE(call("set_ai_share_hosts", {{"hosts", {"Chat.Example.COM", "", "a.b", "a.b"}}}));
  EXPECT_EQ(*h.state.share_hosts.get(),
            (std::vector<std::string>{"chat.example.com", "", "a.b", "a.b"}));
  EXPECT_FALSE(call("set_ai_share_hosts", {{"hosts", {"ok", 5}}}));
  h.state.share_hosts.poison();
  EXPECT_EQ(call("set_ai_share_hosts", {{"hosts", {"x"}}}).error(), kShareHostsLockFailed);
}

// A poisoned holder answers null, the same as when nothing has been detected, rather than an
// error.
TEST_F(HostSettingsTest, LatestClipboardIsNullUntilADetectionAndOnAFailedHolder) {
  EXPECT_TRUE(call("get_latest_clipboard", Json::object()).value().is_null());
  h.state.clipboard.set(ClipboardDetection{"https://x", "link"});
  EXPECT_EQ(call("get_latest_clipboard", Json::object()).value().dump(),
            R"({"content":"https://x","kind":"link"})");
  h.state.clipboard.poison();
  EXPECT_TRUE(call("get_latest_clipboard", Json::object()).value().is_null());
}

}  // namespace
}  // namespace quorv
