#include "platform/win32/win32_page_address.hpp"

namespace quorv::win32 {

PageTransport windows_page_transport() { return PageTransport{"windows", "window.chrome.webview"}; }

std::string page_address(std::string_view route) {
  while (route.starts_with('/')) route.remove_prefix(1);
  return std::string(kPageOrigin) + "/" + std::string(route);
}

bool is_page_address(std::string_view address) {
  // The origin must end where the path starts: anything else after it (".example", ":8443",
  // "@…") names another origin or carries credentials.
  if (!address.starts_with(kPageOrigin)) return false;
  const std::string_view rest = address.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> bundle_path_of(std::string_view address) {
  if (!is_page_address(address)) return std::nullopt;
  std::string_view rest = address.substr(kPageOrigin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

std::string top_frame_only(std::string_view script) {
  // Both checks run before any script of the page exists, so no page can fake them; a frame of
  // another origin embedded in the page is never the top one.
  return "if (window === window.top && window.location.origin === \"" + std::string(kPageOrigin) +
         "\") {\n" + std::string(script) + "\n}\n";
}

}  // namespace quorv::win32
