#pragma once
// The web view inside a Win32 window, behind a seam: the window owns the frame (sizes, styles,
// events) and hands the client area to a web content. Builds with the WebView2 SDK fill it with a
// WebView2 controller; builds without it have none, and tests bring their own.
#include "platform/win32/win32_api.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/window_system.hpp"

namespace quorv::win32 {

// What a window's web content is given when it is made.
struct WebContentSetup {
  std::string label;
  std::string page_address;  // the bundle page to load first
  // Runs in the page before any of its own scripts; empty when the host installed no guard.
  std::string bootstrap_script;
  bool transparent = true;
  AssetProvider assets;  // the bundle, for requests to the page origin
  // A message the window's own page posted (its origin already checked by the content). The
  // window passes it through the page guard before the host sees it. Main thread only.
  std::function<void(std::string_view message)> on_page_message;
  // The web view could not be made after all (it is made asynchronously): the window shows the
  // reason where the page would be. Main thread only.
  std::function<void(const std::string& reason)> on_failed;
};

class WebContent {
 public:
  virtual ~WebContent() = default;
  // The part of the window's client area the web view fills, in physical pixels.
  virtual void resize(const RECT& bounds) = 0;
  // Runs a script in the page; scripts sent before the page exists run once it does, in order.
  virtual void evaluate_script(std::string script) = 0;
  // Keyboard focus into the page (the window itself has just been focused).
  virtual void focus() = 0;
  // The window moved on the screen (its client area did not change).
  virtual void parent_moved() = 0;
};

// Makes the web content of a freshly created window. Failure leaves no content and the window is
// destroyed again.
using WebContentFactory =
    std::function<Result<std::unique_ptr<WebContent>>(HWND window, const WebContentSetup& setup)>;

// The web content this build has: WebView2 where the SDK was part of the build, else a factory
// that refuses with the reason.
WebContentFactory make_web_content_factory();

}  // namespace quorv::win32
