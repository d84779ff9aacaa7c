// A build without the WebView2 SDK has no loader to ask: the runtime reads as missing, so the
// program stops at start-up with the runtime dialog instead of opening windows it cannot fill.
#include "platform/win32/win32_platform_parts.hpp"
#include "platform/win32/win32_webview_runtime.hpp"

namespace quorv::win32 {
namespace {

class AbsentRuntime final : public WebView2RuntimeNames {
 public:
  Result<std::string> version() const override {
    return fail(
        "this build of Quorvix was made without the WebView2 SDK and cannot load the "
        "WebView2 runtime");
  }
};

}  // namespace

std::unique_ptr<WebviewRuntime> make_runtime() { return std::make_unique<AbsentRuntime>(); }

}  // namespace quorv::win32
