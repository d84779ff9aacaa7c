// A build without the WebView2 SDK has no web view to put in a window. The program never gets
// this far in such a build (the runtime reads as missing and it stops at start-up); the factory
// says why for anything that asks anyway.
#include "platform/win32/win32_web_content.hpp"

namespace quorv::win32 {

WebContentFactory make_web_content_factory() {
  return [](HWND, const WebContentSetup& setup) -> Result<std::unique_ptr<WebContent>> {
    return fail("the window `" + setup.label +
                "` cannot be opened: this build has no web view (built without the WebView2 SDK)");
  };
}

}  // namespace quorv::win32
