// The WebView2 glue against fakes of the runtime's objects: what it serves the page, which page
// messages and navigations it lets through, the order in which a new view is set up, the one shared
// environment, and what happens when the runtime fails or a window goes before its view arrives.
#include <gtest/gtest.h>

#include "platform/win32/win32_webview2_content.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_page_address.hpp"
#include "platform/win32/win32_text.hpp"
#include "webview2_fakes.hpp"

namespace quorv::win32 {
namespace {

using testing::FakeController;
using testing::FakeEnvironment;
using testing::FakeView;
using testing::make_fake;
using testing::Tally;

// The data folder handed to the factory; the environment start must receive exactly this path.
const std::filesystem::path kUserData = L"C:\\users\\me\\AppData\\Roaming\\quorvix\\WebView2";

// What the glue told the window.
struct WindowLog {
  std::vector<std::string> messages;
  std::vector<std::string> failures;
};

// Builds the glue's factory with an environment-start hook that records each start and keeps the
// completion handler, so a test answers the environment request later through make_environment,
// when it chooses.
class WebView2Glue : public ::testing::Test {
 protected:
  WebView2Glue()
      : tally_(std::make_shared<Tally>()),
        log_(std::make_shared<WindowLog>()),
        factory_(make_webview2_content_factory(
            kUserData, [this](const std::filesystem::path& user_data,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
              // One entry per environment start; tests count them to see that the environment is
              // shared.
              starts_.push_back(user_data);
              environment_done_ =
                  ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
              // A failing HRESULT here makes the start fail at once, before any handler is called.
              return start_result_;
            })) {}

  // Releases in order: windows first, since their views and controllers live inside the glue's
  // contents, then the held completion handler, the factory and the fixture's own environment
  // reference. Only once the fixture has dropped every reference of its own can alive == 0 mean
  // the glue kept nothing.
  ~WebView2Glue() override {
    // Whatever a test left behind goes first; then every fake must be gone.
    contents_.clear();
    environment_done_.reset();
    factory_ = nullptr;
    environment_.reset();
    EXPECT_EQ(tally_->alive, 0) << "the glue kept fakes of the runtime alive";
  }

  // The page address is the bundle route "index.html#/<label>", and the asset callback serves two
  // paths and nothing else, which produces the 404 case.
  WebContentSetup setup(const std::string& label = "convert-panel") {
    WebContentSetup setup;
    setup.label = label;
    setup.page_address = page_address("index.html#/" + label);
    setup.bootstrap_script = "window.__boot = 1;";
    setup.assets = [](const std::string& path) -> std::optional<PageAsset> {
      if (path == "/index.html") return PageAsset{"text/html; charset=utf-8", "<!doctype html>"};
      if (path == "/assets/app.js") {
        // Length 15 is "let a = 1;" (10), the zero byte (1) and "tail" (4); built from the literal
        // alone, the string would stop at the zero byte with 10.
        return PageAsset{"text/javascript", std::string("let a = 1;\0tail", 15)};
      }
      return std::nullopt;
    };
    // The callbacks capture a copy of the shared log, not the fixture, so they stay usable for as
    // long as the glue holds them.
    auto log = log_;
    setup.on_page_message = [log](std::string_view text) { log->messages.emplace_back(text); };
    setup.on_failed = [log](const std::string& reason) { log->failures.push_back(reason); };
    return setup;
  }

  WebContent& open(const WebContentSetup& given) {
    // The parent window handle is null; the result must succeed, and the content is kept in
    // contents_ until the test or the destructor clears it.
    auto made = factory_(nullptr, given);
    EXPECT_TRUE(made) << (made ? "" : made.error());
    contents_.push_back(std::move(made).value());
    // The reference stays valid as contents_ grows, because the vector holds pointers to
    // separately allocated objects.
    return *contents_.back();
  }

  // The runtime's answer to the environment request.
  void make_environment() {
    // Needs a pending start: environment_done_ is set only by the start hook.
    environment_ = make_fake<FakeEnvironment>(tally_);
    // Moving the handler out leaves environment_done_ empty, so the fixture holds no reference to
    // it afterwards.
    auto done = std::move(environment_done_);
    done->Invoke(S_OK, environment_.get());
  }

  // A window whose view exists and whose bootstrap was accepted.
  ComRef<FakeController> open_ready() {
    // The whole path for one window: opened, environment answered, controller given, bootstrap
    // accepted.
    open(setup());
    make_environment();
    auto controller = environment_->give_controller();
    controller->view->finish_adding_script(S_OK);
    return controller;
  }

  // Shared with every fake the tests make, so the destructor's count covers all of them.
  std::shared_ptr<Tally> tally_;
  std::shared_ptr<WindowLog> log_;
  std::vector<std::filesystem::path> starts_;
  HRESULT start_result_ = S_OK;
  ComRef<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_done_;
  ComRef<FakeEnvironment> environment_;
  // Declared after the members its hook writes to, so they exist before the factory does.
  WebContentFactory factory_;
  std::vector<std::unique_ptr<WebContent>> contents_;
};

TEST_F(WebView2Glue, BundleRequestsAreAnsweredFromTheBundle) {
  auto controller = open_ready();
  FakeView& view = *controller->view.get();
  // The resource filter covers the whole bundle origin with a trailing wildcard.
  EXPECT_EQ(view.calls_starting("filter "),
            std::vector<std::string>{"filter " + std::string(kPageOrigin) + "/*"});

  struct Case {
    std::wstring uri;
    int status;
    std::wstring type;
    std::string body;
  };
  const std::vector<Case> cases = {
      {L"https://app.quorvix.invalid/index.html", 200, L"text/html; charset=utf-8",
       "<!doctype html>"},
      // Bytes as they are, a zero byte included; the query is no part of the path.
      {L"https://app.quorvix.invalid/assets/app.js?v=2", 200, L"text/javascript",
       std::string("let a = 1;\0tail", 15)},
      {L"https://app.quorvix.invalid/assets/missing.js", 404, L"text/plain", ""},
  };
  // Every bundle request gets an answer; the one from another origin, checked after the loop, gets
  // none.
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8_from_wide(c.uri));
    auto args = view.request(c.uri);
    // The unknown path is answered too: with 404, text/plain and an empty body.
    ASSERT_TRUE(args->answer());
    EXPECT_EQ(args->answer()->status, c.status);
    EXPECT_NE(args->answer()->headers.find(L"Content-Type: " + c.type), std::wstring::npos)
        << utf8_from_wide(args->answer()->headers);
    EXPECT_EQ(args->answer()->body(), c.body);
  }
  // Another origin's request is not ours to answer.
  EXPECT_FALSE(view.request(L"https://app.quorvix.invalid.example/index.html")->answer());
}

TEST_F(WebView2Glue, OnlyTextFromTheBundleReachesTheWindow) {
  auto controller = open_ready();
  FakeView& view = *controller->view.get();
  // The first two come from other origins, and the third is JSON that is no string (no text, so
  // TryGetWebMessageAsString fails); none may reach the window.
  view.post(L"https://elsewhere.example/page", L"\"hello\"", L"hello");
  view.post(L"https://app.quorvix.invalid.example/", L"\"hello\"", L"hello");
  view.post(L"https://app.quorvix.invalid/index.html", L"{\"a\":1}", std::nullopt);
  EXPECT_TRUE(log_->messages.empty());
  // The JSON holds an escaped newline; the window gets the decoded string, converted from UTF-16
  // to UTF-8.
  view.post(L"https://app.quorvix.invalid/index.html#/convert-panel", L"\"token\\nhello 你好\"",
            L"token\nhello 你好");
  EXPECT_EQ(log_->messages, std::vector<std::string>{"token\nhello 你好"});
}

TEST_F(WebView2Glue, TheWindowNeverLeavesTheBundle) {
  auto controller = open_ready();
  FakeView& view = *controller->view.get();
  // true means the glue must cancel the navigation: only https on the bundle origin goes on, a
  // route change within the page included.
  const std::map<std::wstring, bool> cancelled = {
      {L"https://app.quorvix.invalid/index.html#/settings", false},
      {L"https://example.com/", true},
      {L"http://app.quorvix.invalid/index.html", true},
      {L"https://app.quorvix.invalid.example/", true},
      {L"file:///C:/Windows/win.ini", true},
      {L"javascript:alert(1)", true},
  };
  for (const auto& [uri, expected] : cancelled) {
    EXPECT_EQ(view.navigation_cancelled(uri), expected) << utf8_from_wide(uri);
  }
  // A new-window request must be marked handled without a view being given, so no window opens.
  auto request = view.open_window();
  EXPECT_TRUE(request->handled);
  EXPECT_FALSE(request->given_a_window);
}

TEST_F(WebView2Glue, TheBootstrapIsInPlaceBeforeThePageLoads) {
  open(setup());
  make_environment();
  auto controller = environment_->give_controller();
  FakeView& view = *controller->view.get();
  // When the controller arrives, the bootstrap is registered but no navigation has started.
  EXPECT_EQ(view.calls_starting("script-added "),
            std::vector<std::string>{"script-added window.__boot = 1;"});
  EXPECT_TRUE(view.calls_starting("navigate ").empty()) << "navigated before the bootstrap was in";
  // The settings a page of ours gets: no default context menu, no host objects, no status bar.
  EXPECT_EQ(view.settings->context_menus, FALSE);
  EXPECT_EQ(view.settings->host_objects, FALSE);
  EXPECT_EQ(view.settings->status_bar, FALSE);
  EXPECT_EQ(view.settings->zoom_control, FALSE);
  // An unset optional equals neither TRUE nor FALSE, so each of these checks also proves that the
  // glue called the setter.
  EXPECT_EQ(controller->visible, TRUE);

  view.finish_adding_script(S_OK);
  // Accepting the script is what starts the navigation to the window's route.
  EXPECT_EQ(view.calls.back(), "navigate " + page_address("index.html#/convert-panel"));
  EXPECT_TRUE(log_->failures.empty());
}

TEST_F(WebView2Glue, ARefusedBootstrapLeavesThePageUnloadedAndSaysWhy) {
  open(setup());
  make_environment();
  auto controller = environment_->give_controller();
  // A refused script leaves the view without a navigation and reports exactly one failure.
  controller->view->finish_adding_script(E_ACCESSDENIED);
  EXPECT_TRUE(controller->view->calls_starting("navigate ").empty());
  ASSERT_EQ(log_->failures.size(), 1u);
  EXPECT_NE(log_->failures[0].find("the page bootstrap was refused"), std::string::npos);
}

TEST_F(WebView2Glue, ScriptsRunInOrderOnceThePageIsThere) {
  // Scripts are asked for at four stages: before the environment, before the controller, before
  // the navigation and after it.
  WebContent& content = open(setup());
  content.evaluate_script("first()");
  make_environment();
  content.evaluate_script("second()");
  auto controller = environment_->give_controller();
  FakeView& view = *controller->view.get();
  content.evaluate_script("third()");
  view.finish_adding_script(S_OK);
  // Run now, they would run in the blank document the view starts with and be lost.
  EXPECT_TRUE(view.calls_starting("execute ").empty());
  // Completing the navigation releases the three queued scripts in their order; the fourth, asked
  // for afterwards, runs at once.
  view.finish_navigation();
  content.evaluate_script("fourth()");
  const std::vector<std::string> expected = {"execute first()", "execute second()",
                                             "execute third()", "execute fourth()"};
  EXPECT_EQ(view.calls_starting("execute "), expected);
  // Each ran in the page: after the navigation to it.
  const auto navigated = std::find(view.calls.begin(), view.calls.end(),
                                   "navigate " + page_address("index.html#/convert-panel"));
  const auto first = std::find(view.calls.begin(), view.calls.end(), "execute first()");
  // Both are iterators into the same vector, so the smaller position came first.
  EXPECT_LT(navigated, first);
}

TEST_F(WebView2Glue, AllWindowsShareOneEnvironmentAndItsDataFolder) {
  WebContent& panel = open(setup("convert-panel"));
  open(setup("float-notify"));
  // Two windows opened before the environment exists start it only once, with the fixture's data
  // folder.
  ASSERT_EQ(starts_.size(), 1u);
  EXPECT_EQ(starts_[0], kUserData);
  make_environment();
  // Each waiting window asks for its controller once the environment arrives.
  EXPECT_EQ(environment_->pending.size(), 2u);
  // A window opened later takes the environment there is.
  open(setup("settings"));
  EXPECT_EQ(starts_.size(), 1u);
  EXPECT_EQ(environment_->pending.size(), 3u);

  // Sizes given before the view exists are its first bounds.
  panel.resize(RECT{0, 0, 640, 480});
  // give_controller answers the oldest request, which the checks expect to be the panel's, the
  // first window opened.
  auto controller = environment_->give_controller();
  ASSERT_FALSE(controller->bounds.empty());
  EXPECT_EQ(controller->bounds.back().right, 640);
  EXPECT_EQ(controller->bounds.back().bottom, 480);
  // The other two requests are answered in turn.
  environment_->give_controller();
  environment_->give_controller();
}

TEST_F(WebView2Glue, AnEnvironmentThatCannotBeMadeFailsEveryWindow) {
  // The start fails at once with a file-not-found code.
  start_result_ = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  open(setup("convert-panel"));
  open(setup("float-notify"));
  // Both windows fail with the same reason.
  ASSERT_EQ(log_->failures.size(), 2u);
  for (const auto& reason : log_->failures) {
    EXPECT_NE(reason.find("the WebView2 environment could not be created"), std::string::npos)
        << reason;
  }
  EXPECT_EQ(starts_.size(), 1u) << "a failed environment is not started again for each window";
}

TEST_F(WebView2Glue, AFailingControllerFailsTheWindowWithTheReason) {
  open(setup());
  make_environment();
  // The controller request is refused with an out-of-memory code.
  environment_->refuse_controller(E_OUTOFMEMORY);
  ASSERT_EQ(log_->failures.size(), 1u);
  EXPECT_NE(log_->failures[0].find("the web view could not be created"), std::string::npos)
      << log_->failures[0];
  // The prefix "the web view could not be created: " has 35 characters, so anything longer means
  // the system's text follows it.
  EXPECT_GT(log_->failures[0].size(), std::string("the web view could not be created: ").size())
      << "the system's reason is missing";
}

TEST_F(WebView2Glue, AWindowClosedBeforeItsViewArrivedLeavesNothingBehind) {
  open(setup());
  make_environment();
  contents_.clear();  // the window goes while its controller is being made
  // Answering the request after its window is gone must close the controller at once and set
  // nothing up on its view.
  auto controller = environment_->give_controller();
  EXPECT_TRUE(controller->closed);
  EXPECT_TRUE(controller->view->calls.empty()) << "a view nobody shows was set up";
  EXPECT_TRUE(log_->failures.empty());
  // The destructor checks that every fake was released.
}

TEST_F(WebView2Glue, AClosedWindowClosesItsView) {
  auto controller = open_ready();
  EXPECT_FALSE(controller->closed);
  // Dropping the window's content is what closes its controller.
  contents_.clear();
  EXPECT_TRUE(controller->closed);
}

}  // namespace
}  // namespace quorv::win32
