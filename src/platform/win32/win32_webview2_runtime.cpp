// The installed WebView2 runtime as the SDK's loader (WebView2Loader.dll) finds it (the Evergreen
// runtime or a fixed one the loader is pointed at); the start-up check compares its version with
// our minimum.
#include "platform/win32/win32_api.hpp"
// After windows.h.
#include <WebView2.h>

#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_text.hpp"
#include "platform/win32/win32_webview_runtime.hpp"

namespace quorv::win32 {
namespace {

class InstalledRuntime final : public WebView2RuntimeNames {
 public:
  Result<std::string> version() const override {
    LPWSTR version = nullptr;
    const HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    if (FAILED(result) || version == nullptr) {
      if (version != nullptr) CoTaskMemFree(version);
      return fail(
          "no WebView2 runtime was found" +
          (FAILED(result) ? ": " + system_error_text(static_cast<DWORD>(result)) : std::string()));
    }
    std::string text = utf8_from_wide(version);
    CoTaskMemFree(version);
    return text;
  }
};

}  // namespace

std::unique_ptr<WebviewRuntime> make_runtime() { return std::make_unique<InstalledRuntime>(); }

}  // namespace quorv::win32
