// Windows, monitors, the pointer and the notification-area icon on the (virtual) display wine draws
// on. The windows' web content is a fake that records what the window asks of it: the frame,
// events and page-message routing are the window system's, whichever web view fills it.
#include <gtest/gtest.h>

#include "platform/win32/win32_api.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_page_address.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_window_system.hpp"

namespace quorv::win32 {
namespace {

// What a window did with its web content.
struct ContentRecord {
  // The handle the window system gave the factory; tests compare it with the window's own handle
  // to show that the content was made inside that very window.
  HWND parent = nullptr;
  WebContentSetup setup;
  // Every rectangle passed to resize, oldest first, so back() is the area the content fills now
  // and earlier entries show it followed each size change.
  std::vector<RECT> bounds;
  std::vector<std::string> scripts;
  // Counters rather than flags, so a test can take a value before an action and expect it to grow,
  // without depending on how many calls Windows triggers.
  int focused = 0;
  int parent_moves = 0;
  // Set by RecordingContent's destructor; it stays readable after the window is gone because the
  // fixture's map shares ownership of the record.
  bool destroyed = false;
};

// Only writes into the shared record; the content object itself belongs to the window system, and
// the test observes it solely through that record.
class RecordingContent final : public WebContent {
 public:
  explicit RecordingContent(std::shared_ptr<ContentRecord> record) : record_(std::move(record)) {}
  // Lets a test see that closing a window also destroyed its web content.
  ~RecordingContent() override { record_->destroyed = true; }
  void resize(const RECT& bounds) override { record_->bounds.push_back(bounds); }
  void evaluate_script(std::string script) override {
    record_->scripts.push_back(std::move(script));
  }
  void focus() override { ++record_->focused; }
  void parent_moved() override { ++record_->parent_moves; }

 private:
  std::shared_ptr<ContentRecord> record_;
};

using ContentRecords = std::map<std::string, std::shared_ptr<ContentRecord>>;

// The returned factory copies the shared map pointer, so records made during window creation land
// in the same map the fixture reads with content().
WebContentFactory recording_factory(std::shared_ptr<ContentRecords> records) {
  return
      [records](HWND parent, const WebContentSetup& setup) -> Result<std::unique_ptr<WebContent>> {
        // A fresh record per creation, so a window reopened under a used label starts with empty
        // bounds, scripts and counters.
        auto record = std::make_shared<ContentRecord>();
        record->parent = parent;
        record->setup = setup;
        (*records)[setup.label] = record;
        // Wrapped as unique_ptr<WebContent> so the lambda's return converts to the declared Result
        // type.
        return std::unique_ptr<WebContent>(std::make_unique<RecordingContent>(record));
      };
}

// Accepts messages that start with "mine:" and hands out a script naming the transport.
class PrefixGuard final : public PageGuard {
 public:
  // Logs "label platform target" for each request; for the panel this is "convert-panel windows
  // window.chrome.webview", which one test expects as the only entry.
  std::string bootstrap_script(const std::string& label, const PageTransport& transport) override {
    asked.push_back(label + " " + transport.platform + " " + transport.message_target);
    return "/* bootstrap of " + label + " */";
  }
  // For example, "mine:{\"id\":1}" yields "{\"id\":1}", while a message without the prefix gives
  // nullopt and is expected never to reach the host.
  std::optional<std::string_view> accept(const std::string&, std::string_view message) override {
    if (!message.starts_with("mine:")) return std::nullopt;
    // Five is the length of "mine:", so only the text after the mark is returned.
    return message.substr(5);
  }
  std::vector<std::string> asked;
};

// Everything the host hears from the window system.
struct HostLog {
  std::vector<std::string> destroyed;
  std::vector<std::string> close_requests;
  std::vector<std::pair<std::string, PhysicalPosition>> moves;
  std::vector<std::pair<std::string, std::string>> messages;
  // Returned from on_close_requested: true tells the window system to keep the window open.
  bool cancel_close = false;
};

// Each test gets a new window system, a new record map and an empty host log.
class Win32Windows : public ::testing::Test {
 protected:
  // records_ is declared before windows_, so it is built first and the factory gets a live map
  // pointer.
  Win32Windows()
      : records_(std::make_shared<ContentRecords>()), windows_(recording_factory(records_)) {
    WindowEvents events;
    // The handlers capture this and write into host_, so each test reads what the window system
    // reported directly from host_.
    events.on_destroyed = [this](const std::string& label) { host_.destroyed.push_back(label); };
    events.on_close_requested = [this](const std::string& label) {
      host_.close_requests.push_back(label);
      return host_.cancel_close;
    };
    events.on_moved = [this](const std::string& label, PhysicalPosition at) {
      host_.moves.emplace_back(label, at);
    };
    events.on_page_message = [this](const std::string& label, std::string_view message) {
      host_.messages.emplace_back(label, std::string(message));
    };
    // All four handlers are installed before any window exists, so events from window creation
    // itself are logged too.
    windows_.set_events(std::move(events));
  }

  // A visible, resizable, undecorated window with a minimum size of 600×400, which the sizing
  // tests depend on. The title is non-ASCII, so reading it back checks the text conversion both
  // ways.
  static WindowSpec panel_spec() {
    WindowSpec spec;
    spec.label = "convert-panel";
    spec.route = "index.html#/convert-panel";
    spec.title = "Quorvix 转换";
    spec.size = {640, 480};
    spec.min_size = LogicalSize{600, 400};
    spec.position = LogicalPosition{40, 30};
    return spec;
  }

  // Hidden, unfocused, fixed-size, always on top and off the taskbar; the first test expects
  // exactly this spec to produce a tool window.
  static WindowSpec float_spec() {
    WindowSpec spec;
    spec.label = "float-notify";
    spec.route = "index.html#/float-notify";
    spec.size = {320, 120};
    spec.position = LogicalPosition{700, 500};
    spec.resizable = false;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.visible = false;
    spec.focused = false;
    return spec;
  }

  // Uses EXPECT because ASSERT cannot return a value; a failure yields nullptr, which callers stop
  // on with ASSERT_NE.
  std::shared_ptr<Window> open(const WindowSpec& spec) {
    auto created = windows_.create_window(spec);
    EXPECT_TRUE(created) << (created ? "" : created.error());
    return created ? created.value() : nullptr;
  }

  // Unchecked downcast to reach the native handle; it is applied only to windows this fixture's
  // Win32WindowSystem made.
  static HWND handle_of(const std::shared_ptr<Window>& window) {
    return static_cast<Win32Window*>(window.get())->handle();
  }

  // at() throws if no content was ever made under the label, so a missing creation shows up as an
  // error rather than an empty record.
  ContentRecord& content(const std::string& label) { return *records_->at(label); }

  std::shared_ptr<ContentRecords> records_;
  Win32WindowSystem windows_;
  HostLog host_;
};

TEST_F(Win32Windows, AWindowIsMadeAsItsSpecSays) {
  struct Case {
    WindowSpec spec;
    bool tool_window;
  };
  // Runs both specs in one test, and each window stays open afterwards, so the later checks see
  // both labels.
  for (const Case& c : {Case{panel_spec(), false}, Case{float_spec(), true}}) {
    SCOPED_TRACE(c.spec.label);
    const auto window = open(c.spec);
    ASSERT_NE(window, nullptr);
    // The display wine draws on has 96 dots per inch: logical and physical pixels are the same.
    ASSERT_EQ(window->scale_factor().value(), 1.0);
    // The size asked for is the page's.
    const auto size = PhysicalSize{static_cast<std::uint32_t>(c.spec.size.width),
                                   static_cast<std::uint32_t>(c.spec.size.height)};
    // Inner size is the page area and matches the spec's size exactly, because logical and
    // physical pixels are equal here.
    EXPECT_EQ(window->inner_size().value(), size);
    EXPECT_FALSE(window->is_decorated().value());
    const PhysicalPosition at{static_cast<std::int32_t>(c.spec.position->x),
                              static_cast<std::int32_t>(c.spec.position->y)};
    EXPECT_EQ(window->outer_position().value(), at);
    // No caption: the page starts at the window's top. A resizable window keeps its sizing
    // borders left, right and below, all of one width; a fixed one has none.
    const auto outer = window->outer_size().value();
    const auto inner_at = window->inner_position().value();
    EXPECT_EQ(inner_at.y, at.y);
    // Derived from the gap between the window's left edge and the page's left edge; the top gap is
    // zero, as checked just above.
    const int border = inner_at.x - at.x;
    if (c.spec.resizable) {
      EXPECT_GT(border, 0);
    } else {
      EXPECT_EQ(border, 0);
    }
    // For example, a 640×480 page with 4-pixel borders gives an outer size of 648×484: two side
    // borders, one bottom border and no top border.
    EXPECT_EQ(outer.width, size.width + 2 * static_cast<std::uint32_t>(border));
    EXPECT_EQ(outer.height, size.height + static_cast<std::uint32_t>(border));
    EXPECT_EQ(window->is_visible().value(), c.spec.visible);
    // The panel takes the focus as it opens; the hidden float notification does not.
    EXPECT_EQ(window->is_focused().value(), c.spec.focused);
    EXPECT_EQ(window->is_always_on_top().value(), c.spec.always_on_top);
    EXPECT_EQ(window->is_resizable().value(), c.spec.resizable);
    EXPECT_EQ(window->is_maximizable().value(), c.spec.resizable);
    EXPECT_TRUE(window->is_minimizable().value());
    EXPECT_TRUE(window->is_closable().value());
    EXPECT_TRUE(window->is_enabled().value());
    EXPECT_FALSE(window->is_fullscreen().value());
    EXPECT_EQ(window->title().value(), c.spec.title);
    // The tool-window style is what keeps the float notification off the taskbar, and only that
    // spec sets skip_taskbar.
    const auto extended = GetWindowLongPtrW(handle_of(window), GWL_EXSTYLE);
    EXPECT_EQ((extended & WS_EX_TOOLWINDOW) != 0, c.tool_window);
    ASSERT_TRUE(window->current_monitor().has_value());

    // The web content fills the client area of this very window and loads the route's page.
    const ContentRecord& record = content(c.spec.label);
    EXPECT_EQ(record.parent, handle_of(window));
    // The page address is the route appended to one fixed origin, so the route's fragment reaches
    // the page unchanged.
    EXPECT_EQ(record.setup.page_address, "https://app.quorvix.invalid/" + c.spec.route);
    ASSERT_FALSE(record.bounds.empty());
    EXPECT_EQ(record.bounds.back().right - record.bounds.back().left,
              static_cast<LONG>(size.width));
    EXPECT_EQ(record.bounds.back().bottom - record.bounds.back().top,
              static_cast<LONG>(size.height));
  }
  // Both windows are still listed although each loop's local reference is gone, so the window
  // system keeps its own reference until a close.
  EXPECT_EQ(windows_.window_labels(), (std::vector<std::string>{"convert-panel", "float-notify"}));
  EXPECT_NE(windows_.find_window("float-notify"), nullptr);
  EXPECT_EQ(windows_.find_window("settings"), nullptr);
}

TEST_F(Win32Windows, AWindowWithoutAPositionIsCentredOnThePrimaryWorkArea) {
  auto spec = panel_spec();
  spec.position.reset();
  const auto window = open(spec);
  ASSERT_NE(window, nullptr);
  // Centre is compared within 1 pixel, allowing for integer halving; an odd width such as 641 can
  // put the window half a pixel off either way.
  const auto work = windows_.primary_monitor()->work_area;
  const auto at = window->outer_position().value();
  const auto size = window->outer_size().value();
  EXPECT_NEAR(at.x + static_cast<int>(size.width) / 2, work.x + static_cast<int>(work.width) / 2,
              1);
  EXPECT_NEAR(at.y + static_cast<int>(size.height) / 2, work.y + static_cast<int>(work.height) / 2,
              1);
}

TEST_F(Win32Windows, ADecoratedWindowHasASystemFrameAroundThePage) {
  auto spec = panel_spec();
  spec.decorations = true;
  const auto window = open(spec);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->is_decorated().value());
  const auto outer = window->outer_size().value();
  const auto inner = window->inner_size().value();
  // With decorations the frame takes space on every side, so the inner size is strictly smaller in
  // both directions.
  EXPECT_LT(inner.width, outer.width);
  EXPECT_LT(inner.height, outer.height);
}

TEST_F(Win32Windows, SizesBelowTheMinimumStopAtIt) {
  const auto window = open(panel_spec());
  ASSERT_NE(window, nullptr);
  // Within the 1280×800 screen: Windows keeps a window's size under the screen's own.
  ASSERT_TRUE(window->set_size({200, 700}));
  EXPECT_EQ(window->inner_size().value(), (PhysicalSize{600, 700}));
  // This time the height of 100 is raised to 400, showing that the minimum also applies to
  // physical sizes.
  ASSERT_TRUE(window->set_physical_size({700, 100}));
  EXPECT_EQ(window->inner_size().value(), (PhysicalSize{700, 400}));
  ASSERT_TRUE(window->set_size({800, 500}));
  EXPECT_EQ(window->inner_size().value(), (PhysicalSize{800, 500}));
  // The same minimum holds for the user's dragging, borders included.
  const auto outer = window->outer_size().value();
  MINMAXINFO info{};
  SendMessageW(handle_of(window), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The track size counts the whole window, so it is the minimum page plus the frame. With an
  // 800-wide page, outer width minus 800 is the frame width, and 600 plus that frame is the
  // smallest outer width allowed.
  EXPECT_EQ(info.ptMinTrackSize.x, 600 + static_cast<LONG>(outer.width) - 800);
  EXPECT_EQ(info.ptMinTrackSize.y, 400 + static_cast<LONG>(outer.height) - 500);
  // The web content followed every size.
  const RECT last = content("convert-panel").bounds.back();
  EXPECT_EQ(last.right - last.left, 800);
  EXPECT_EQ(last.bottom - last.top, 500);

  // Zero, negative, too large and NaN sizes are all rejected with one message. The final check
  // shows a rejected call leaves the last good size of 800×500 in place.
  for (const LogicalSize bad : {LogicalSize{0, 100}, LogicalSize{100, -1}, LogicalSize{1e9, 100},
                                LogicalSize{100, std::nan("")}}) {
    const auto refused = window->set_size(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid window size");
  }
  EXPECT_FALSE(window->set_physical_size({0, 10}));
  EXPECT_EQ(window->inner_size().value(), (PhysicalSize{800, 500}));
}

TEST_F(Win32Windows, MovesAreReadBackAndReported) {
  const auto window = open(float_spec());
  ASSERT_NE(window, nullptr);
  // Clears the moves logged while the window was being created, so only the two moves below count.
  host_.moves.clear();
  const int moves_before = content("float-notify").parent_moves;
  ASSERT_TRUE(window->set_position({100, 150}));
  EXPECT_EQ(window->outer_position().value(), (PhysicalPosition{100, 150}));
  ASSERT_TRUE(window->set_physical_position({-20, 60}));  // partly off screen is allowed
  EXPECT_EQ(window->outer_position().value(), (PhysicalPosition{-20, 60}));
  // At least two reports rather than exactly two, since Windows can send more than one move
  // message per change; only the last must be the final position.
  ASSERT_GE(host_.moves.size(), 2u);
  EXPECT_EQ(host_.moves.back().first, "float-notify");
  EXPECT_EQ(host_.moves.back().second, (PhysicalPosition{-20, 60}));
  // The web view hears of it too (its pop-ups are placed from the window's position).
  EXPECT_GE(content("float-notify").parent_moves, moves_before + 2);
  // Moving does not resize.
  EXPECT_EQ(window->outer_size().value(), (PhysicalSize{320, 120}));
}

TEST_F(Win32Windows, HiddenShownMinimizedAndMaximizedAsAsked) {
  const auto window = open(float_spec());
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(window->is_visible().value());
  ASSERT_TRUE(window->show());
  EXPECT_TRUE(window->is_visible().value());
  ASSERT_TRUE(window->hide());
  EXPECT_FALSE(window->is_visible().value());

  const auto panel = open(panel_spec());
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(panel->minimize());
  EXPECT_TRUE(panel->is_minimized().value());
  ASSERT_TRUE(panel->unminimize());
  EXPECT_FALSE(panel->is_minimized().value());
  ASSERT_TRUE(panel->toggle_maximize());
  EXPECT_TRUE(panel->is_maximized().value());
  ASSERT_TRUE(panel->toggle_maximize());
  EXPECT_FALSE(panel->is_maximized().value());
  // Maximizing and then restoring brings the page back to its original 640×480.
  EXPECT_EQ(panel->inner_size().value(), (PhysicalSize{640, 480}));
}

TEST_F(Win32Windows, ShowingTheFloatNotificationLeavesTheFocusWhereItIs) {
  const auto panel = open(panel_spec());
  const auto notification = open(float_spec());
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(notification, nullptr);
  // The panel took the focus when it opened because its spec leaves focused at its default.
  ASSERT_TRUE(panel->is_focused().value());
  ASSERT_TRUE(notification->show());
  EXPECT_TRUE(notification->is_visible().value());
  EXPECT_FALSE(notification->is_focused().value());
  EXPECT_TRUE(panel->is_focused().value());
  // Asked for explicitly, it takes the focus.
  ASSERT_TRUE(notification->set_focus());
  EXPECT_TRUE(notification->is_focused().value());
  EXPECT_FALSE(panel->is_focused().value());
}

TEST_F(Win32Windows, OnlyAResizableWindowHasSizingEdges) {
  const auto panel = open(panel_spec());
  const auto fixed = open(float_spec());
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(fixed, nullptr);
  struct Case {
    const char* where;
    int dx;  // -1: at the left edge, 0: middle, 1: at the right edge
    int dy;
    LRESULT resizable;
  };
  const Case cases[] = {
      {"top left", -1, -1, HTTOPLEFT},
      {"top", 0, -1, HTTOP},
      {"top right", 1, -1, HTTOPRIGHT},
      {"left", -1, 0, HTLEFT},
      {"middle", 0, 0, HTCLIENT},
      {"right", 1, 0, HTRIGHT},
      {"bottom left", -1, 1, HTBOTTOMLEFT},
      {"bottom", 0, 1, HTBOTTOM},
      {"bottom right", 1, 1, HTBOTTOMRIGHT},
  };
  for (const auto& window : {panel, fixed}) {
    RECT r{};
    GetWindowRect(handle_of(window), &r);
    // Picks a pixel on an edge or in the middle. Right and bottom are exclusive in a RECT, so
    // high-1 is the last pixel still inside the window; for left 0 and right 648 this gives 0, 647
    // or 324.
    const auto coordinate = [](LONG low, LONG high, int side) {
      return side < 0 ? low : side > 0 ? high - 1 : (low + high) / 2;
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(window->label() + " " + c.where);
      const LPARAM point =
          MAKELPARAM(coordinate(r.left, r.right, c.dx), coordinate(r.top, r.bottom, c.dy));
      const LRESULT hit = SendMessageW(handle_of(window), WM_NCHITTEST, 0, point);
      // The panel reports sizing codes on all four edges, including the top, even though the page
      // starts at its top. The fixed window answers HTCLIENT everywhere, corners included.
      EXPECT_EQ(hit, window == panel ? c.resizable : HTCLIENT);
    }
  }
}

TEST_F(Win32Windows, CloseDestroysTheWindowAndTellsTheHostOnce) {
  auto window = open(panel_spec());
  ASSERT_NE(window, nullptr);
  const HWND handle = handle_of(window);
  // Closing goes through the host's close request, which does not refuse here, and then destroys
  // the window; each step is reported exactly once.
  ASSERT_TRUE(window->close());
  EXPECT_EQ(host_.close_requests, std::vector<std::string>{"convert-panel"});
  EXPECT_EQ(host_.destroyed, std::vector<std::string>{"convert-panel"});
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_TRUE(content("convert-panel").destroyed);
  EXPECT_EQ(windows_.find_window("convert-panel"), nullptr);
  EXPECT_TRUE(windows_.window_labels().empty());
  // The host's own reference outlives the window: every call says so instead of acting.
  const auto visible = window->is_visible();
  ASSERT_FALSE(visible);
  EXPECT_EQ(visible.error(), "the window convert-panel has been destroyed");
  EXPECT_FALSE(window->show());
  EXPECT_FALSE(window->close());
  // It returns nothing, so the only evidence that the call did nothing is that the old content
  // recorded no script.
  window->evaluate_script("ignored()");
  EXPECT_TRUE(content("convert-panel").scripts.empty());
  EXPECT_EQ(host_.destroyed.size(), 1u);
  // The label is free again.
  EXPECT_NE(open(panel_spec()), nullptr);
}

TEST_F(Win32Windows, ASystemCloseRequestCanBeRefusedByTheHost) {
  const auto window = open(panel_spec());
  ASSERT_NE(window, nullptr);
  const HWND handle = handle_of(window);
  host_.cancel_close = true;
  // SendMessageW is synchronous, so the request and any destruction are complete when it returns.
  SendMessageW(handle, WM_CLOSE, 0, 0);  // Alt+F4, the window menu, the taskbar
  EXPECT_EQ(host_.close_requests, std::vector<std::string>{"convert-panel"});
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_TRUE(host_.destroyed.empty());
  EXPECT_TRUE(window->is_visible().value());

  host_.cancel_close = false;
  // Once the host stops refusing, the same message destroys the window, and the close request is
  // counted a second time.
  SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_EQ(host_.close_requests.size(), 2u);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(host_.destroyed, std::vector<std::string>{"convert-panel"});
}

TEST_F(Win32Windows, PageMessagesReachTheHostOnlyThroughTheGuard) {
  auto guard = std::make_shared<PrefixGuard>();
  windows_.set_page_guard(guard);
  const auto window = open(panel_spec());
  ASSERT_NE(window, nullptr);
  // The guard is asked for a script once, when the window is created, with the label, the platform
  // and the message target.
  ASSERT_EQ(guard->asked, std::vector<std::string>{"convert-panel windows window.chrome.webview"});
  const WebContentSetup& setup = content("convert-panel").setup;
  // The guard's script, fenced to the top frame of the bundle's own origin.
  EXPECT_EQ(setup.bootstrap_script, top_frame_only("/* bootstrap of convert-panel */"));

  // Calling the callback stored in the setup does the same as the page posting a message.
  setup.on_page_message("mine:{\"id\":1}");
  setup.on_page_message("{\"id\":2}");  // an embedded frame without the mark
  ASSERT_EQ(host_.messages.size(), 1u);
  EXPECT_EQ(host_.messages[0].first, "convert-panel");
  EXPECT_EQ(host_.messages[0].second, "{\"id\":1}");

  // Without a guard, nothing reaches the host.
  windows_.set_page_guard(nullptr);
  setup.on_page_message("mine:{\"id\":3}");
  EXPECT_EQ(host_.messages.size(), 1u);
}

TEST_F(Win32Windows, WithoutAGuardPagesGetNoBootstrap) {
  ASSERT_NE(open(panel_spec()), nullptr);
  EXPECT_TRUE(content("convert-panel").setup.bootstrap_script.empty());
}

TEST_F(Win32Windows, ScriptsAndFocusGoToTheWebContent) {
  const auto window = open(panel_spec());
  ASSERT_NE(window, nullptr);
  window->evaluate_script("first()");
  window->evaluate_script("second()");
  EXPECT_EQ(content("convert-panel").scripts, (std::vector<std::string>{"first()", "second()"}));
  const int before = content("convert-panel").focused;
  // Clearing the focus first makes the next SetFocus a real change, which the window passes on to
  // its content.
  SetFocus(nullptr);
  SetFocus(handle_of(window));
  EXPECT_GT(content("convert-panel").focused, before);
}

TEST_F(Win32Windows, AWebViewThatFailsLaterLeavesTheReasonInTheWindow) {
  const auto window = open(panel_spec());
  ASSERT_NE(window, nullptr);
  auto* win32 = static_cast<Win32Window*>(window.get());
  EXPECT_TRUE(win32->failure().empty());
  // The failure arrives after creation had already succeeded, as from a web view that starts
  // asynchronously.
  content("convert-panel").setup.on_failed("the web view could not be created: 拒绝访问。");
  EXPECT_EQ(win32->failure(), "the web view could not be created: 拒绝访问。");
  // The window stays, and paints the reason where the page would be.
  EXPECT_TRUE(UpdateWindow(win32->handle()));
  EXPECT_TRUE(window->is_visible().value());
  EXPECT_TRUE(host_.destroyed.empty());
}

TEST_F(Win32Windows, RefusedWindowsLeaveNothingBehind) {
  ASSERT_NE(open(panel_spec()), nullptr);
  // A second window with a label already in use is refused and leaves the list unchanged.
  const auto twice = windows_.create_window(panel_spec());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "a window labelled convert-panel exists");
  EXPECT_EQ(windows_.window_labels(), std::vector<std::string>{"convert-panel"});

  // Invalid sizes at creation get a message naming the window and the allowed range, and no window
  // or destroy event is left behind.
  for (const LogicalSize bad : {LogicalSize{0, 120}, LogicalSize{320, -5}, LogicalSize{1e12, 120},
                                LogicalSize{std::nan(""), 120}}) {
    auto spec = float_spec();
    spec.size = bad;
    const auto refused = windows_.create_window(spec);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "the window `float-notify` needs a size above zero and below 32768 pixels");
  }
  EXPECT_EQ(windows_.find_window("float-notify"), nullptr);
  EXPECT_TRUE(host_.destroyed.empty());
}

// This factory always fails after being given a parent window, so the test can check that the
// half-made window was destroyed.
TEST(Win32WindowSystem, AFailingWebContentLeavesNoWindow) {
  HWND made = nullptr;
  Win32WindowSystem windows(
      [&made](HWND parent, const WebContentSetup&) -> Result<std::unique_ptr<WebContent>> {
        made = parent;
        return fail("the web view could not start: 0x80070002");
      });
  std::vector<std::string> destroyed;
  WindowEvents events;
  events.on_destroyed = [&](const std::string& label) { destroyed.push_back(label); };
  windows.set_events(std::move(events));
  WindowSpec spec;
  spec.label = "convert-panel";
  spec.size = {300, 200};
  const auto created = windows.create_window(spec);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "the web view could not start: 0x80070002");
  // The factory was called, so a native window existed; the next line shows it was destroyed.
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(IsWindow(made));
  EXPECT_EQ(windows.find_window("convert-panel"), nullptr);
  // No destroy event is sent for a window the host was never given.
  EXPECT_TRUE(destroyed.empty());
}

#ifndef QUORV_HAS_WEBVIEW2
// Built with no factory, this window system is expected to refuse every window and give the
// missing build option as the reason.
TEST(Win32WindowSystem, ABuildWithoutTheWebViewRefusesWindowsAndSaysWhy) {
  Win32WindowSystem windows;
  WindowSpec spec;
  spec.label = "main";
  spec.size = {300, 200};
  const auto created = windows.create_window(spec);
  ASSERT_FALSE(created);
  EXPECT_NE(created.error().find("this build has no web view (built without the WebView2 SDK)"),
            std::string::npos)
      << created.error();
  EXPECT_EQ(windows.find_window("main"), nullptr);
}
#endif

// Checks every monitor: the work area lies within the monitor's area and the scale is at least 1.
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

  // Moves the real pointer, then expects the window system to read back exactly that position.
  ASSERT_TRUE(SetCursorPos(10, 20));
  const auto cursor = windows.cursor_position();
  ASSERT_TRUE(cursor) << cursor.error();
  EXPECT_EQ(cursor.value(), (PhysicalPosition{10, 20}));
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
  // Creating with an existing id replaces the icon instead of failing or adding a second one.
  ASSERT_TRUE(tray->create(spec));  // the same id again replaces the icon
  EXPECT_TRUE(tray->exists("main"));
  tray->remove("main");
  EXPECT_FALSE(tray->exists("main"));
  // Removing an id that is already gone is allowed and has no effect.
  tray->remove("main");  // gone already: nothing happens
}

}  // namespace
}  // namespace quorv::win32
