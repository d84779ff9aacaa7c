/*
 * Implements the WebView2 COM interfaces the glue uses (environment, controller, view, settings
 * and event arguments) as test classes that record what the glue sets or calls and keep the
 * handlers it registers. A test plays the runtime's side itself: FakeEnvironment queues controller
 * requests until give_controller or refuse_controller answers the oldest, and FakeView replays
 * page events through the stored handlers. Lifetimes follow COM counting in the Fake base; each
 * object starts with one reference, held by its creator. A controller holds its view, a view its
 * settings and a resource event its request, each through a ComRef.
 */
#pragma once
// Stand-ins for the WebView2 runtime's objects: classes of ours implementing the interfaces the
// SDK's header declares, recording what the glue asks of them and letting a test answer the
// asynchronous calls (environment, controller, bootstrap script) when it chooses. Every fake counts
// itself in a shared tally, so a test sees whether the glue let go of everything it was handed.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <WebView2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_com.hpp"

namespace quorv::win32::testing {

// How many fakes are alive.
struct Tally {
  // Raised by each fake's constructor and lowered by its destructor, so zero means every fake made
  // so far has been deleted.
  int alive = 0;
};

// Text handed out the way WebView2 does: the caller frees it with CoTaskMemFree.
LPWSTR co_text(const std::wstring& text);

// Reference counting and QueryInterface for a fake of `Interface` (one interface and IUnknown).
template <class Interface>
class Fake : public Interface {
 public:
  // The tally is raised at once, so even a fake that is never handed out is counted.
  Fake(std::shared_ptr<Tally> tally, const IID& iid) : tally_(std::move(tally)), iid_(iid) {
    ++tally_->alive;
  }
  // Virtual because Release deletes through Fake<Interface>*, and the derived fakes' members, such
  // as their ComRef fields, must be destroyed too.
  virtual ~Fake() { --tally_->alive; }
  // A copy would duplicate both the reference count and the tally entry.
  Fake(const Fake&) = delete;
  Fake& operator=(const Fake&) = delete;

  // Answers only IUnknown and the one IID given at construction; any other interface, even a later
  // version of the same one, gets E_NOINTERFACE and a null pointer. The pointer handed out carries
  // its own reference, hence the AddRef.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // Deletes itself when the last reference goes, which runs the destructor and lowers the tally;
  // the local copy is returned because the object is gone by then.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Protected so a fake can pass the tally to fakes it creates, as FakeEnvironment does for each
  // response.
  std::shared_ptr<Tally> tally_;

 private:
  // The interface QueryInterface answers besides IUnknown.
  IID iid_;
  // The creator's reference; make_fake gives it to the ComRef it returns.
  ULONG references_ = 1;
};

// A new fake owned by the returned reference.
template <class T, class... Args>
ComRef<T> make_fake(Args&&... args) {
  // The raw pointer's initial count of one is the reference the returned ComRef owns, so no AddRef
  // follows.
  ComRef<T> ref;
  *ref.out() = new T(std::forward<Args>(args)...);
  return ref;
}

// Records the settings the glue writes. Every getter, and the setters for script, web messages,
// script dialogs and the built-in error page, return E_NOTIMPL.
class FakeSettings final : public Fake<ICoreWebView2Settings> {
 public:
  explicit FakeSettings(std::shared_ptr<Tally> tally)
      : Fake(std::move(tally), IID_ICoreWebView2Settings) {}
  // Empty means the setter was never called, which a test can tell apart from a setter called with
  // FALSE.
  std::optional<BOOL> context_menus, dev_tools, status_bar, zoom_control, host_objects;

  HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL*) override { return E_NOTIMPL; }
  // Each supported setter stores the value it is given and succeeds.
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    status_bar = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    dev_tools = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override {
    context_menus = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    host_objects = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    zoom_control = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL) override { return E_NOTIMPL; }
};

// A response made by the environment: what the glue answered a request with.
class FakeResponse final : public Fake<ICoreWebView2WebResourceResponse> {
 public:
  // Made only by FakeEnvironment::CreateWebResourceResponse from the glue's arguments; the stream
  // is held, not read, so body() later reads what the glue put into it.
  FakeResponse(std::shared_ptr<Tally> tally, IStream* content, int status, std::wstring reason,
               std::wstring headers)
      : Fake(std::move(tally), IID_ICoreWebView2WebResourceResponse),
        content(ComRef<IStream>::share(content)),
        status(status),
        reason(std::move(reason)),
        headers(std::move(headers)) {}
  // Null when the glue passed no stream; body() then gives an empty string.
  ComRef<IStream> content;
  int status;
  std::wstring reason;
  // The header text exactly as the glue passed it; tests search it for a "Content-Type: " line.
  std::wstring headers;

  // The whole body, read from the start.
  std::string body() const;

  // Tests read the answer through the public fields, so the status code is the only field served
  // through a COM getter.
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    *out = status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }
};

// A request for one URI, always with method GET; content and headers are not provided.
class FakeRequest final : public Fake<ICoreWebView2WebResourceRequest> {
 public:
  FakeRequest(std::shared_ptr<Tally> tally, std::wstring uri)
      : Fake(std::move(tally), IID_ICoreWebView2WebResourceRequest), uri_(std::move(uri)) {}
  // A fresh task-memory copy on each call, for the caller to free.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = co_text(L"GET");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }

 private:
  std::wstring uri_;
};

// Owns the request it hands out and keeps whatever response the glue puts on it.
class FakeResourceRequested final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // The tally is copied, not moved, into the base: the base is built first, and the request made
  // next still needs it.
  FakeResourceRequested(std::shared_ptr<Tally> tally, std::wstring uri)
      : Fake(tally, IID_ICoreWebView2WebResourceRequestedEventArgs),
        request_(make_fake<FakeRequest>(tally, std::move(uri))) {}
  // Stays empty when the glue leaves the request unanswered.
  ComRef<ICoreWebView2WebResourceResponse> response;

  // The downcast holds because FakeEnvironment creates no response type but FakeResponse; null
  // when no answer was given.
  FakeResponse* answer() const { return static_cast<FakeResponse*>(response.get()); }

  // The request goes out with an added reference, which the caller releases.
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = request_.get();
    request_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  // Keeps the response the glue set, replacing any earlier one.
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    response = ComRef<ICoreWebView2WebResourceResponse>::share(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  // Always reports the document context.
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }

 private:
  ComRef<FakeRequest> request_;
};

// A message a page posted: text (PostMessage of a string) or any other JSON value.
class FakeWebMessage final : public Fake<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // An empty `text` means the message was not a string.
  FakeWebMessage(std::shared_ptr<Tally> tally, std::wstring source, std::wstring json,
                 std::optional<std::wstring> text)
      : Fake(std::move(tally), IID_ICoreWebView2WebMessageReceivedEventArgs),
        source_(std::move(source)),
        json_(std::move(json)),
        text_(std::move(text)) {}
  // The page's address as given by the test.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = co_text(json_);
    return S_OK;
  }
  // The output is cleared first, so on failure the caller never holds a stale pointer.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = nullptr;
    if (!text_) return E_INVALIDARG;  // what the runtime answers for a message that is no string
    *out = co_text(*text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::wstring json_;
  std::optional<std::wstring> text_;
};

// Starts uncancelled; the glue's handler decides by setting Cancel.
class FakeNavigationStarting final : public Fake<ICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationStarting(std::shared_ptr<Tally> tally, std::wstring uri)
      : Fake(std::move(tally), IID_ICoreWebView2NavigationStartingEventArgs),
        uri_(std::move(uri)) {}
  // Read by FakeView::navigation_cancelled after the handler has run.
  BOOL cancel = FALSE;

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    *out = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }

 private:
  std::wstring uri_;
};

// Lets a test see whether the glue handled a new-window request and whether it supplied a view for
// it.
class FakeNewWindowRequested final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowRequested(std::shared_ptr<Tally> tally)
      : Fake(std::move(tally), IID_ICoreWebView2NewWindowRequestedEventArgs) {}
  BOOL handled = FALSE;
  bool given_a_window = false;

  // The address is fixed and lies outside the bundle.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(L"https://elsewhere.example/");
    return S_OK;
  }
  // Any view given counts, whatever it is.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    given_a_window = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }
};

// The page's view: records every call that changes what the page is or does, in order.
class FakeView final : public Fake<ICoreWebView2> {
 public:
  // Each view owns its own settings; the tally is copied for the same reason as in
  // FakeResourceRequested.
  explicit FakeView(std::shared_ptr<Tally> tally)
      : Fake(tally, IID_ICoreWebView2), settings(make_fake<FakeSettings>(tally)) {}

  // The object get_Settings hands out, so the values the glue writes can be read here by the test.
  ComRef<FakeSettings> settings;
  // "script-added <text>", "navigate <uri>", "execute <text>", "filter <uri>" in call order.
  std::vector<std::string> calls;
  // Kept until finish_adding_script answers it.
  ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> script_added;
  // Each handler below is the one the glue registered for that event; an event it never registered
  // stays empty, and its helper then does nothing.
  ComRef<ICoreWebView2WebResourceRequestedEventHandler> on_resource;
  ComRef<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComRef<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  ComRef<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
  ComRef<ICoreWebView2NavigationCompletedEventHandler> on_navigated;

  // The runtime's answer to AddScriptToExecuteOnDocumentCreated.
  void finish_adding_script(HRESULT result);
  // What a page event does: runs the handler the glue registered (none: nothing happens).
  ComRef<FakeResourceRequested> request(const std::wstring& uri);
  // `text` is what TryGetWebMessageAsString hands out; empty means the message is no string.
  void post(const std::wstring& source, const std::wstring& json, std::optional<std::wstring> text);
  // True when the glue's handler cancelled the navigation.
  bool navigation_cancelled(const std::wstring& uri);
  // The page finished loading (the event carries no arguments the glue reads).
  void finish_navigation();
  // Returns the arguments so the test can read handled and given_a_window.
  ComRef<FakeNewWindowRequested> open_window();
  // The matching calls, in their original order.
  std::vector<std::string> calls_starting(const std::string& prefix) const;

  // The same settings object every time, with an added reference for the caller.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    *out = settings.get();
    settings->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  // Registration keeps only the latest handler per event; the five supported events each answer a
  // distinct token value, 1 to 5.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    on_navigation = ComRef<ICoreWebView2NavigationStartingEventHandler>::share(h);
    token->value = 1;
    return S_OK;
  }
  // Removing a supported event succeeds without dropping the stored handler.
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    return S_OK;
  }
  // Events outside the five supported ones refuse with E_NOTIMPL on both adding and removing.
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override {
    on_navigated = ComRef<ICoreWebView2NavigationCompletedEventHandler>::share(h);
    token->value = 5;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*,
                                              EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  // Records the script and keeps the completion handler until the test answers it.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override {
    return E_NOTIMPL;
  }
  // Records the script and completes it at once.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override;
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    on_message = ComRef<ICoreWebView2WebMessageReceivedEventHandler>::share(h);
    token->value = 2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR, LPCWSTR, ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  GetDevToolsProtocolEventReceiver(LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    on_new_window = ComRef<ICoreWebView2NewWindowRequestedEventHandler>::share(h);
    token->value = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                       EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE
  remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    on_resource = ComRef<ICoreWebView2WebResourceRequestedEventHandler>::share(h);
    token->value = 4;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override {
    return S_OK;
  }
  // Records the URI only; the resource context is ignored.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

// A controller with its own view, recording the bounds it is given, its visibility and whether it
// was closed.
class FakeController final : public Fake<ICoreWebView2Controller> {
 public:
  explicit FakeController(std::shared_ptr<Tally> tally)
      : Fake(tally, IID_ICoreWebView2Controller), view(make_fake<FakeView>(tally)) {}
  ComRef<FakeView> view;
  // Every bounds value in the order set; the last one is the current size.
  std::vector<RECT> bounds;
  // Empty until the glue sets visibility.
  std::optional<BOOL> visible;
  // Close only sets this flag; the view stays held.
  bool closed = false;

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds.push_back(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  // Focus moves and parent-position notices succeed without being recorded.
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                          EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
  // The controller's one view, with an added reference for the caller.
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = view.get();
    view->AddRef();
    return S_OK;
  }
};

// The environment every window shares; controllers are handed out when the test says so.
class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
 public:
  explicit FakeEnvironment(std::shared_ptr<Tally> tally)
      : Fake(std::move(tally), IID_ICoreWebView2Environment) {}

  // One controller request: the parent window as given, and the handler that answers it.
  struct PendingController {
    HWND parent;
    ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done;
  };
  // Requests in arrival order; give_controller and refuse_controller take from the front.
  std::vector<PendingController> pending;

  // Answers the oldest controller request: with a new controller (returned), or with `failure`.
  ComRef<FakeController> give_controller();
  void refuse_controller(HRESULT failure);

  // Only queues the request; nothing is answered until the test calls give_controller or
  // refuse_controller.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    pending.push_back(
        {parent, ComRef<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done)});
    return S_OK;
  }
  // The new response's single reference passes to the caller through `out`, as COM out parameters
  // require.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    *out = new FakeResponse(tally_, content, status, reason, headers);
    return S_OK;
  }
  // The browser version and the update event are not offered.
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
};

}  // namespace quorv::win32::testing
