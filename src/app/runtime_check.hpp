#pragma once
// The start-up check of the web-view runtime's version.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace quorv {

// The text before the first "." read as an unsigned 32-bit decimal; one leading "+" is accepted.
// Empty text, "-", any other character or overflow make it unreadable (nullopt).
std::optional<std::uint32_t> leading_version_number(std::string_view version);

struct RuntimeVerdict {
  bool acceptable = true;
  std::string log_line;                       // the "[startup]" diagnostic
  std::optional<std::string> dialog_message;  // set when the program must not start
};

struct RuntimeRule {
  std::string runtime_name;      // "WebView2" on Windows, the web view's own name elsewhere
  std::string runtime_fullname;  // "Microsoft Edge WebView2" on Windows
  std::uint32_t minimum_major = 90;
  // Only where the major number alone says too little (WebKitGTK 2.x): a minimum for the second
  // number, read by the same rules; an unreadable second number is accepted.
  std::optional<std::uint32_t> minimum_minor;
};

RuntimeVerdict check_runtime(const Result<std::string>& version, const RuntimeRule& rule);

// What the dialog adds after its message on Windows, with the runtime installer's address.
std::string webview2_install_hint(std::string_view download_link);

}  // namespace quorv
