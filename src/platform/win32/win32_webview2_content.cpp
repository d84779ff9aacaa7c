// A window's web content as a WebView2 controller. All windows share one WebView2 environment
// (one browser process, one user data folder under the program's data folder). The bundle is
// served from a fixed https origin of our own that no network ever sees: every request to it is
// answered from the asset provider (WebResourceRequested). Messages count only when they come from
// a page of that origin, and then go to the window, which passes them through the page guard.
// Creation is asynchronous (environment, then controller, then the bootstrap script, then the
// page); sizes that arrive before the controller wait for it, scripts wait for the page itself
// (its first navigation completed), since a script run earlier would run in the blank document
// the view starts with and be lost.
#include "platform/win32/win32_webview2_content.hpp"

#include <shlwapi.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/win32/win32_com.hpp"
#include "platform/win32/win32_page_address.hpp"
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"

namespace quorv::win32 {
namespace {

using Environment = ComRef<ICoreWebView2Environment>;

// Text the WebView2 calls hand out, freed with CoTaskMemFree.
std::string take_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string utf8 = utf8_from_wide(text);
  CoTaskMemFree(text);
  return utf8;
}

// The reason, also written to the debugger's output (the program's log lives above the platform
// floor).
std::string note_failure(const std::string& what, HRESULT result) {
  const std::string reason = what + ": " + system_error_text(static_cast<DWORD>(result));
  OutputDebugStringW(wide_from_utf8("Quorvix WebView2: " + reason + "\n").c_str());
  return reason;
}

// The one environment of a window system, made when the first window asks for it.
class SharedEnvironment : public std::enable_shared_from_this<SharedEnvironment> {
 public:
  using Ready = std::function<void(HRESULT, ICoreWebView2Environment*)>;

  SharedEnvironment(std::filesystem::path user_data, WebView2EnvironmentStarter start)
      : user_data_(std::move(user_data)), start_(std::move(start)) {}

  void request(Ready ready) {
    if (environment_ || FAILED(failure_)) {
      ready(failure_, environment_.get());
      return;
    }
    waiting_.push_back(std::move(ready));
    if (waiting_.size() == 1) start();
  }

 private:
  void start() {
    std::weak_ptr<SharedEnvironment> self = weak_from_this();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [self](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
          if (auto alive = self.lock()) alive->finish(result, environment);
          return S_OK;
        });
    const HRESULT started = start_(user_data_, handler.get());
    if (FAILED(started)) finish(started, nullptr);
  }

  void finish(HRESULT result, ICoreWebView2Environment* environment) {
    if (SUCCEEDED(result) && environment != nullptr) {
      environment_ = Environment::share(environment);
    } else {
      failure_ = FAILED(result) ? result : E_FAIL;
    }
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& ready : waiting) ready(failure_, environment_.get());
  }

  std::filesystem::path user_data_;
  WebView2EnvironmentStarter start_;
  Environment environment_;
  HRESULT failure_ = S_OK;
  std::vector<Ready> waiting_;
};

// What the handlers of one web view share with it; they hold it weakly, so a window closed before
// its web view arrived leaves the late arrival nothing to do but close.
struct ViewState {
  HWND parent = nullptr;
  WebContentSetup setup;
  Environment environment;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> view;
  RECT bounds{};
  bool page_loaded = false;         // the first navigation completed
  std::deque<std::string> scripts;  // sent before the page was there, in order

  void run_waiting_scripts();

  // The window shows why it has no page.
  void failed(const std::string& what, HRESULT result) const {
    const std::string reason = note_failure(what, result);
    if (setup.on_failed) setup.on_failed(reason);
  }
};

void run_script(ICoreWebView2* view, const std::string& script);

void ViewState::run_waiting_scripts() {
  page_loaded = true;
  while (!scripts.empty() && view) {
    const std::string script = std::move(scripts.front());
    scripts.pop_front();
    run_script(view.get(), script);
  }
}

void run_script(ICoreWebView2* view, const std::string& script) {
  auto done = make_handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler,
      [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; });
  const HRESULT result = view->ExecuteScript(wide_from_utf8(script).c_str(), done.get());
  if (FAILED(result)) note_failure("a script could not be run", result);
}

HRESULT serve_bundle(const ViewState& state, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return S_OK;
  const auto path = bundle_path_of(take_text(raw_uri));
  if (!path) return S_OK;  // not the bundle's origin: the request goes its own way

  std::optional<PageAsset> asset;
  if (state.setup.assets) asset = state.setup.assets(*path);
  ComRef<ICoreWebView2WebResourceResponse> response;
  if (!asset) {
    state.environment->CreateWebResourceResponse(nullptr, 404, L"Not Found",
                                                 L"Content-Type: text/plain", response.out());
  } else {
    // The stream keeps its own copy of the bytes.
    ComRef<IStream> body;
    *body.out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                    static_cast<UINT>(asset->body.size()));
    if (!body) return E_OUTOFMEMORY;
    const std::wstring headers =
        L"Content-Type: " + wide_from_utf8(asset->mime_type) + L"\r\nCache-Control: no-store";
    state.environment->CreateWebResourceResponse(body.get(), 200, L"OK", headers.c_str(),
                                                 response.out());
  }
  if (response) args->put_Response(response.get());
  return S_OK;
}

HRESULT pass_page_message(const ViewState& state, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw_source = nullptr;
  if (FAILED(args->get_Source(&raw_source))) return S_OK;
  // A page of another origin (a service page the window navigated to, should one ever get there)
  // never reaches the guard.
  if (!is_page_address(take_text(raw_source))) return S_OK;
  LPWSTR raw_message = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw_message))) return S_OK;  // not text
  const std::string message = take_text(raw_message);
  if (state.setup.on_page_message) state.setup.on_page_message(message);
  return S_OK;
}

void configure_settings(ICoreWebView2* view) {
  ComRef<ICoreWebView2Settings> settings;
  if (FAILED(view->get_Settings(settings.out())) || !settings) return;
#ifdef NDEBUG
  const BOOL debugging = FALSE;
#else
  const BOOL debugging = TRUE;
#endif
  // No Back/Reload/Save as… menu anywhere: text fields get the pages' own edit menu (the page's
  // contextmenu event still fires), everything else none.
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreDevToolsEnabled(debugging);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
}

void make_transparent(ICoreWebView2Controller* controller) {
  ComRef<ICoreWebView2Controller2> controller2;
  if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                        reinterpret_cast<void**>(controller2.out())))) {
    return;  // an old runtime: the page's own background shows
  }
  COREWEBVIEW2_COLOR clear{};  // every channel 0, alpha included
  controller2->put_DefaultBackgroundColor(clear);
}

// Handlers first, then the bootstrap; the page loads once the bootstrap is in place, so it runs
// before any script of the page's first document.
void attach(const std::shared_ptr<ViewState>& state) {
  ICoreWebView2* view = state->view.get();
  std::weak_ptr<ViewState> weak = state;
  EventRegistrationToken token{};

  view->AddWebResourceRequestedFilter(wide_from_utf8(std::string(kPageOrigin) + "/*").c_str(),
                                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  auto serve = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                            ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        auto alive = weak.lock();
        return alive ? serve_bundle(*alive, args) : S_OK;
      });
  view->add_WebResourceRequested(serve.get(), &token);

  auto messages = make_handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebMessageReceivedEventArgs*>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        auto alive = weak.lock();
        return alive ? pass_page_message(*alive, args) : S_OK;
      });
  view->add_WebMessageReceived(messages.get(), &token);

  // The window's document is always a bundle page; links out go through the host's opener.
  auto navigation = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                 ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        if (FAILED(args->get_Uri(&uri)) || !is_page_address(take_text(uri))) {
          args->put_Cancel(TRUE);
        }
        return S_OK;
      });
  view->add_NavigationStarting(navigation.get(), &token);

  // No page opens windows of its own.
  auto new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        args->put_Handled(TRUE);
        return S_OK;
      });
  view->add_NewWindowRequested(new_window.get(), &token);

  // The page is there once its first navigation completed: the scripts sent meanwhile run then.
  auto loaded = make_handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationCompletedEventArgs*>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
        if (auto alive = weak.lock()) alive->run_waiting_scripts();
        return S_OK;
      });
  view->add_NavigationCompleted(loaded.get(), &token);

  auto navigate = [weak]() {
    auto alive = weak.lock();
    if (!alive || !alive->view) return;
    const HRESULT result = alive->view->Navigate(wide_from_utf8(alive->setup.page_address).c_str());
    if (FAILED(result)) alive->failed("the page could not be opened", result);
  };
  if (state->setup.bootstrap_script.empty()) {
    navigate();
    return;
  }
  auto added =
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                   LPCWSTR>(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            [navigate, weak](HRESULT result, LPCWSTR) -> HRESULT {
                              // Without its bootstrap the page could not talk to the host at all.
                              if (FAILED(result)) {
                                if (auto alive = weak.lock()) {
                                  alive->failed("the page bootstrap was refused", result);
                                }
                                return S_OK;
                              }
                              navigate();
                              return S_OK;
                            });
  const HRESULT result = view->AddScriptToExecuteOnDocumentCreated(
      wide_from_utf8(state->setup.bootstrap_script).c_str(), added.get());
  if (FAILED(result)) state->failed("the page bootstrap could not be added", result);
}

void on_controller(const std::weak_ptr<ViewState>& weak, HRESULT result,
                   ICoreWebView2Controller* controller) {
  auto state = weak.lock();
  if (!state) {
    // The window went while its web view was being made.
    if (controller != nullptr) controller->Close();
    return;
  }
  if (FAILED(result) || controller == nullptr) {
    state->failed("the web view could not be created", FAILED(result) ? result : E_FAIL);
    return;
  }
  state->controller = ComRef<ICoreWebView2Controller>::share(controller);
  if (FAILED(controller->get_CoreWebView2(state->view.out())) || !state->view) {
    state->failed("the web view has no core", E_FAIL);
    return;
  }
  configure_settings(state->view.get());
  if (state->setup.transparent) make_transparent(controller);
  controller->put_Bounds(state->bounds);
  controller->put_IsVisible(TRUE);
  attach(state);
}

class WebView2Content final : public WebContent {
 public:
  explicit WebView2Content(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}

  ~WebView2Content() override {
    if (state_->controller) state_->controller->Close();
  }

  void resize(const RECT& bounds) override {
    state_->bounds = bounds;
    if (state_->controller) state_->controller->put_Bounds(bounds);
  }

  void evaluate_script(std::string script) override {
    if (state_->view && state_->page_loaded) {
      run_script(state_->view.get(), script);
    } else {
      state_->scripts.push_back(std::move(script));
    }
  }

  void focus() override {
    if (state_->controller) {
      state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
  }

  void parent_moved() override {
    // Pop-ups of the page (select lists, the IME window) are placed from the parent's position.
    if (state_->controller) state_->controller->NotifyParentWindowPositionChanged();
  }

 private:
  std::shared_ptr<ViewState> state_;
};

}  // namespace

WebContentFactory make_webview2_content_factory(std::filesystem::path user_data,
                                                WebView2EnvironmentStarter start) {
  auto environment = std::make_shared<SharedEnvironment>(std::move(user_data), std::move(start));
  return [environment](HWND parent,
                       const WebContentSetup& setup) -> Result<std::unique_ptr<WebContent>> {
    auto state = std::make_shared<ViewState>();
    state->parent = parent;
    state->setup = setup;
    GetClientRect(parent, &state->bounds);
    std::weak_ptr<ViewState> weak = state;
    environment->request([weak](HRESULT result, ICoreWebView2Environment* ready) {
      auto alive = weak.lock();
      if (!alive) return;
      if (FAILED(result) || ready == nullptr) {
        alive->failed("the WebView2 environment could not be created",
                      FAILED(result) ? result : E_FAIL);
        return;
      }
      alive->environment = Environment::share(ready);
      auto made = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [weak](HRESULT done, ICoreWebView2Controller* controller) -> HRESULT {
            on_controller(weak, done, controller);
            return S_OK;
          });
      const HRESULT started = ready->CreateCoreWebView2Controller(alive->parent, made.get());
      if (FAILED(started)) alive->failed("the web view could not be started", started);
    });
    return std::unique_ptr<WebContent>(std::make_unique<WebView2Content>(std::move(state)));
  };
}

WebContentFactory make_web_content_factory() {
  const auto app_data = make_known_folders()->path(KnownFolder::AppData);
  if (!app_data) {
    const std::string reason = "the web view has no data folder: " + app_data.error();
    return [reason](HWND, const WebContentSetup&) -> Result<std::unique_ptr<WebContent>> {
      return fail(reason);
    };
  }
  return make_webview2_content_factory(
      app_data.value() / L"WebView2",
      [](const std::filesystem::path& user_data,
         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) -> HRESULT {
        // WebView2 wants a single-threaded apartment on the thread that owns its windows.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(com) && com != RPC_E_CHANGED_MODE) return com;
        return CreateCoreWebView2EnvironmentWithOptions(nullptr, user_data.c_str(), nullptr, done);
      });
}

}  // namespace quorv::win32
