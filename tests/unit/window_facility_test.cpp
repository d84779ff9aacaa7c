// Window control for the pages: sizes and places within reason, and a bound on the windows a page
// may open (each costs a web process).
#include <gtest/gtest.h>

#include "facility_test_support.hpp"
#include "platform/fake/fake_platform.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {
namespace {

using testing::call;

// Each test acts as the page in the convert-panel window, which the fixture opens directly on the
// fake before any command runs. Because window.create refuses a label already in use, that window
// also serves as the duplicate in the argument checks.
class WindowFacilityTest : public ::testing::Test {
 protected:
  WindowFacilityTest() {
    register_window_facility_commands(commands, *fake.windows);
    WindowSpec panel;
    panel.label = "convert-panel";
    (void)fake.windows->create_window(panel);
    // The panel stays open but is wiped from the record of created windows, so the checks below
    // count only the windows that window.create opened.
    fake.windows->created.clear();
  }
  // Sends window.create through the registry as the convert-panel page, so the argument checks and
  // the window limit both apply.
  Result<Json> create(Json args) {
    return call(commands, "convert-panel", "window.create", std::move(args));
  }

  fake::FakePlatform fake{std::filesystem::temp_directory_path()};
  CommandRegistry commands{PermissionSet::built_in()};
};

TEST_F(WindowFacilityTest, CreateChecksEveryArgumentAndClampsSizes) {
  struct Case {
    Json args;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {{{"label", "account"}, {"title", 42}},
       "invalid args `title` for command `window.create`: invalid type: integer `42`, expected "
       "a string or null"},
      {{{"label", "account"}, {"width", "wide"}},
       "invalid args `width` for command `window.create`: invalid type: string \"wide\", "
       "expected a number"},
      {{{"label", "account"}, {"height", Json::array()}},
       "invalid args `height` for command `window.create`: invalid type: sequence, expected a "
       "number"},
      {{{"label", ""}},
       "invalid args `label` for command `window.create`: a label is 1 to 64 characters of a-z, "
       "A-Z, 0-9, -, _, / and :"},
      {{{"label", "a b"}}, "invalid args `label`"},
      {{{"label", std::string(65, 'a')}}, "invalid args `label`"},
      {{{"label", "account"}, {"url", "https://example.com"}},
       "invalid args `url` for command `window.create`: only pages of the program can be opened"},
      {{{"label", "convert-panel"}}, "a window labelled convert-panel already exists"},
  };
  for (const auto& c : cases) {
    auto answer = create(c.args);
    ASSERT_FALSE(answer.ok()) << c.args.dump();
    // rfind at position 0 finds the text only at the very start, so this is a prefix check. The
    // short label cases check only the key named, while the full texts check the whole message.
    EXPECT_EQ(answer.error().rfind(c.error, 0), 0u) << answer.error();
  }
  // No refused call opens a window, the duplicate label included.
  EXPECT_TRUE(fake.windows->created.empty());

  // Out-of-range values are clamped, not refused. Width 1e12 falls to 8192 and height -5 rises to
  // 100. The 603-byte title, 600 x's plus a three-byte UTF-8 character, is cut to its first 512
  // x's, so the character is dropped.
  ASSERT_TRUE(create({{"label", "login"},
                      {"title", std::string(600, 'x') + "二"},
                      {"width", 1e12},
                      {"height", -5}})
                  .ok());
  const WindowSpec& spec = fake.windows->created.back();
  EXPECT_EQ(spec.size.width, 8192);
  EXPECT_EQ(spec.size.height, 100);
  EXPECT_EQ(spec.title, std::string(512, 'x'));
  // A null title is accepted, and a window given no size gets 800 by 600.
  ASSERT_TRUE(create({{"label", "templates"}, {"title", nullptr}}).ok());
  EXPECT_EQ(fake.windows->created.back().size.width, 800);
  EXPECT_EQ(fake.windows->created.back().size.height, 600);
}

TEST_F(WindowFacilityTest, APageKeepsAtMostThreeWindowsOfItsOwn) {
  // The calling window is not one of the three: the panel already exists, yet three more are still
  // accepted.
  for (const char* label : {"w1", "w2", "w3"}) ASSERT_TRUE(create({{"label", label}}).ok());
  for (const char* label : {"w4", "w5"}) {
    auto refused = create({{"label", label}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "pages may keep at most 3 windows of their own open");
  }
  // The refused w4 and w5 opened nothing.
  EXPECT_EQ(fake.windows->created.size(), 3u);
  // Closing one frees its place.
  fake.windows->destroy("w2");
  // Destroying w2 brings the count back to two, so w4 fits; w5 would then be the fourth and is
  // refused.
  EXPECT_TRUE(create({{"label", "w4"}}).ok());
  EXPECT_FALSE(create({{"label", "w5"}}).ok());
}

TEST_F(WindowFacilityTest, SizeErrorsNameTheirOwnKeyAndHugeSizesAreClamped) {
  // A refusal names the key that is negative, here the height, rather than reporting a general
  // size error.
  auto height = call(commands, "convert-panel", "window.set_size", {{"width", 10}, {"height", -1}});
  ASSERT_FALSE(height.ok());
  EXPECT_EQ(height.error(),
            "invalid args `height` for command `window.set_size`: a size cannot be negative");
  auto width = call(commands, "convert-panel", "window.set_size", {{"width", -1}, {"height", 10}});
  EXPECT_EQ(width.error(),
            "invalid args `width` for command `window.set_size`: a size cannot be negative");

  // Before any monitors are set on the fake, a physical size of 1e300 is capped at 16384 in each
  // direction. Likewise, a position of plus or minus 1e300 is capped at plus or minus one million.
  ASSERT_TRUE(call(commands, "convert-panel", "window.set_size",
                   {{"width", 1e300}, {"height", 1e300}, {"physical", true}})
                  .ok());
  EXPECT_EQ(fake.windows->window("convert-panel")->size, (PhysicalSize{16384, 16384}));
  ASSERT_TRUE(
      call(commands, "convert-panel", "window.set_position", {{"x", -1e300}, {"y", 1e300}}).ok());
  EXPECT_EQ(fake.windows->window("convert-panel")->position,
            (PhysicalPosition{-1'000'000, 1'000'000}));
}

TEST_F(WindowFacilityTest, NoWindowGrowsPastTheScreens) {
  Monitor left;
  left.area = {0, 0, 1920, 1080};
  left.work_area = {0, 0, 1920, 1040};
  Monitor right;
  right.area = {1920, -200, 2560, 1440};
  right.work_area = right.area;
  right.scale_factor = 2.0;
  // How the span is reached: x runs from 0 to 1920 + 2560 = 4480. On y, the right screen covers
  // -200 to 1240, which contains the left screen's 0 to 1080, giving 1440.
  fake.windows->monitor_list = {left, right};
  // Together the screens span 4480 × 1440 physical pixels.
  for (const bool physical : {false, true}) {
    // Logical and physical requests of 1e9 both end at the same physical span, although the right
    // screen has scale factor 2.
    ASSERT_TRUE(call(commands, "convert-panel", "window.set_size",
                     {{"width", 1e9}, {"height", 1e9}, {"physical", physical}})
                    .ok());
    EXPECT_EQ(fake.windows->window("convert-panel")->size, (PhysicalSize{4480, 1440})) << physical;
  }
  ASSERT_TRUE(
      call(commands, "convert-panel", "window.set_size", {{"width", 640}, {"height", 480}}).ok());
  // A size that fits within the screens is left as given.
  EXPECT_EQ(fake.windows->window("convert-panel")->size, (PhysicalSize{640, 480}));
  // window.create is bound by the span as well, which here is below its own 8192 cap.
  ASSERT_TRUE(create({{"label", "login"}, {"width", 1e9}, {"height", 1e9}}).ok());
  EXPECT_EQ(fake.windows->created.back().size.width, 4480);
  EXPECT_EQ(fake.windows->created.back().size.height, 1440);
}

// The flags pages read are the window's own, not fixed answers: a pinned, always-on-top window
// (the float notification) and a plain one answer differently, and later changes show.
TEST_F(WindowFacilityTest, FlagsAreReadFromTheWindow) {
  // A window opened directly on the fake, with flags unlike the panel's defaults.
  WindowSpec notify;
  notify.label = "float-notify";
  notify.always_on_top = true;
  notify.resizable = false;
  notify.decorations = true;
  ASSERT_TRUE(fake.windows->create_window(notify).ok());
  // A failed query yields null Json, so it also fails the comparison that follows; the error text
  // is printed with the first failure.
  auto flag = [this](const char* window, const char* name) {
    auto answer = call(commands, window, name, Json::object());
    EXPECT_TRUE(answer.ok()) << name << ": " << (answer.ok() ? "" : answer.error());
    return answer.ok() ? answer.value() : Json();
  };
  struct Case {
    const char* name;
    bool panel;
    bool notification;
  };
  // The panel has the default spec. Only resizable was cleared on the notification, yet it also
  // reports that it cannot be maximized.
  const Case cases[] = {
      {"window.is_always_on_top", false, true}, {"window.is_resizable", true, false},
      {"window.is_maximizable", true, false},   {"window.is_decorated", false, true},
      {"window.is_minimizable", true, true},    {"window.is_closable", true, true},
      {"window.is_fullscreen", false, false},   {"window.is_enabled", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flag("convert-panel", c.name), c.panel) << c.name;
    EXPECT_EQ(flag("float-notify", c.name), c.notification) << c.name;
  }

  // Changing the fake window's state directly, with no command, must change the next answers, so
  // nothing can be cached when the window is created.
  auto panel = fake.windows->window("convert-panel");
  panel->fullscreen = true;
  panel->enabled = false;
  panel->closable = false;
  EXPECT_EQ(flag("convert-panel", "window.is_fullscreen"), true);
  EXPECT_EQ(flag("convert-panel", "window.is_enabled"), false);
  EXPECT_EQ(flag("convert-panel", "window.is_closable"), false);
}

}  // namespace
}  // namespace quorv
