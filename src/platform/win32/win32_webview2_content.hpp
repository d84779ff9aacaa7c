#pragma once
// The WebView2 glue's seam. The one environment every window shares is started through a starter:
// the program's starts the installed runtime through the SDK's loader, tests hand in environments
// of their own. Only SDK builds include this header.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <WebView2.h>

#include <filesystem>
#include <functional>

#include "platform/win32/win32_web_content.hpp"

namespace quorv::win32 {

// Starts creating the environment whose browser keeps its profile in `user_data`; `done` is called
// with the result, on the main thread, once. A failure returned here means `done` is never called.
using WebView2EnvironmentStarter =
    std::function<HRESULT(const std::filesystem::path& user_data,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>;

// Web contents backed by WebView2 controllers, all of one environment, started on the first
// window's request.
WebContentFactory make_webview2_content_factory(std::filesystem::path user_data,
                                                WebView2EnvironmentStarter start);

}  // namespace quorv::win32
