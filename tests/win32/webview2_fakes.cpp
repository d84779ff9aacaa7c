/*
 * Gives the WebView2 fakes their behaviour beyond the header: copying text into COM task memory,
 * reading back a response body, replaying page events through the handlers the glue registered,
 * recording view calls as text, and answering queued controller requests oldest first. Each event
 * helper creates its argument object, invokes the stored handler if there is one, and returns the
 * arguments so the test can read what the handler set on them.
 */
#include "webview2_fakes.hpp"

#include <cstring>

#include "platform/win32/win32_text.hpp"

namespace quorv::win32::testing {

LPWSTR co_text(const std::wstring& text) {
  // Includes the terminating zero: "GET" takes 4 code units, 8 bytes with a 2-byte wchar_t.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

std::string FakeResponse::body() const {
  // No stream means an empty body.
  if (!content) return {};
  const LARGE_INTEGER start{};
  // Rewinds first, since the stream may already sit at its end after being written.
  content->Seek(start, STREAM_SEEK_SET, nullptr);
  std::string bytes;
  char chunk[4096];
  ULONG read = 0;
  // Reads in 4096-byte chunks until a read fails or returns nothing; appending by count keeps zero
  // bytes.
  while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0)
    bytes.append(chunk, read);
  return bytes;
}

void FakeView::finish_adding_script(HRESULT result) {
  // Moving the handler out makes a second call do nothing and drops the view's hold on it once it
  // has run.
  auto done = std::move(script_added);
  // On success the handler gets a script id, on failure a null id.
  if (done) done->Invoke(result, SUCCEEDED(result) ? L"script-1" : nullptr);
}

ComRef<FakeResourceRequested> FakeView::request(const std::wstring& uri) {
  auto args = make_fake<FakeResourceRequested>(tally_, uri);
  // With no handler registered nothing happens, and the returned arguments carry no response.
  if (on_resource) on_resource->Invoke(this, args.get());
  return args;
}

void FakeView::post(const std::wstring& source, const std::wstring& json,
                    std::optional<std::wstring> text) {
  auto args = make_fake<FakeWebMessage>(tally_, source, json, std::move(text));
  if (on_message) on_message->Invoke(this, args.get());
}

bool FakeView::navigation_cancelled(const std::wstring& uri) {
  auto args = make_fake<FakeNavigationStarting>(tally_, uri);
  if (on_navigation) on_navigation->Invoke(this, args.get());
  // Reports whether the handler set Cancel on the arguments.
  return args->cancel != FALSE;
}

void FakeView::finish_navigation() {
  // The handler receives null arguments.
  if (on_navigated) on_navigated->Invoke(this, nullptr);
}

ComRef<FakeNewWindowRequested> FakeView::open_window() {
  auto args = make_fake<FakeNewWindowRequested>(tally_);
  if (on_new_window) on_new_window->Invoke(this, args.get());
  return args;
}

std::vector<std::string> FakeView::calls_starting(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const auto& call : calls) {
    if (call.starts_with(prefix)) found.push_back(call);
  }
  return found;
}

HRESULT FakeView::Navigate(LPCWSTR uri) {
  calls.push_back("navigate " + utf8_from_wide(uri));
  return S_OK;
}

HRESULT FakeView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  calls.push_back("script-added " + utf8_from_wide(script));
  script_added =
      ComRef<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(handler);
  return S_OK;
}

HRESULT FakeView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) {
  calls.push_back("execute " + utf8_from_wide(script));
  // The completion runs before ExecuteScript returns, with "null" as the result.
  if (done) done->Invoke(S_OK, L"null");
  return S_OK;
}

HRESULT FakeView::AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
  calls.push_back("filter " + utf8_from_wide(uri));
  return S_OK;
}

ComRef<FakeController> FakeEnvironment::give_controller() {
  auto controller = make_fake<FakeController>(tally_);
  // Needs at least one pending request. The oldest is taken and erased before its handler runs, so
  // the list is already consistent if the handler asks for more.
  auto request = std::move(pending.front());
  pending.erase(pending.begin());
  request.done->Invoke(S_OK, controller.get());
  return controller;
}

void FakeEnvironment::refuse_controller(HRESULT failure) {
  auto request = std::move(pending.front());
  pending.erase(pending.begin());
  // A refusal passes the failure and no controller.
  request.done->Invoke(failure, nullptr);
}

}  // namespace quorv::win32::testing
