#pragma once
// Where the bundle's pages live inside a Windows web view, and which addresses count as the
// program's own. WebView2 serves the bundle from a fixed https origin that the program answers
// itself (no request for it ever leaves the machine); everything here is plain text work, kept
// apart from the web view so it can be checked without one.
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_system.hpp"

namespace quorv::win32 {

// The bundle's origin. ".invalid" is reserved (RFC 2606): no real host can ever answer for it.
inline constexpr std::string_view kPageOrigin = "https://app.quorvix.invalid";

// How WebView2 pages reach the host.
PageTransport windows_page_transport();

// The address a window of `route` (e.g. "index.html#/convert-panel") loads.
std::string page_address(std::string_view route);

// True for an address of the bundle's origin: scheme, host and (default) port exactly ours.
// "https://app.quorvix.invalid.example/" or "https://user@app.quorvix.invalid/" are not.
bool is_page_address(std::string_view address);

// The bundle path an address asks for ("/index.html"), without query or fragment; nothing for an
// address of another origin.
std::optional<std::string> bundle_path_of(std::string_view address);

// WebView2 runs document-created scripts in every frame, embedded ones of other origins included;
// the bootstrap carries the window's secret, so it is wrapped to run in the top frame of the
// bundle's own pages only.
std::string top_frame_only(std::string_view script);

}  // namespace quorv::win32
