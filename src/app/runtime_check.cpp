/*
 * Decides at start-up whether the web-view runtime's reported version is new enough, giving a
 * diagnostic line and, when the program must not start, a dialog message. leading_version_number
 * reads one dotted number, and check_runtime compares the major number and, only at exactly the
 * minimum major, the second number.
 */
#include "app/runtime_check.hpp"

namespace quorv {

std::optional<std::uint32_t> leading_version_number(std::string_view version) {
  std::string_view head = version.substr(0, version.find('.'));
  if (!head.empty() && head.front() == '+') head.remove_prefix(1);
  if (head.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : head) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit total cannot wrap; for example "4294967296" fails at
    // its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

RuntimeVerdict check_runtime(const Result<std::string>& version, const RuntimeRule& rule) {
  RuntimeVerdict verdict;
  if (!version) {
    verdict.acceptable = false;
    verdict.log_line = "[startup] 未检测到 " + rule.runtime_name + " 运行时: " + version.error();
    verdict.dialog_message = "未检测到 " + rule.runtime_fullname + " 运行时，应用无法显示界面。";
    return verdict;
  }
  const std::string& text = version.value();
  verdict.log_line = "[startup] " + rule.runtime_name + " 运行时版本: " + text;
  const auto major = leading_version_number(text);
  // An unreadable major number does not count as too old, so such a runtime is accepted.
  bool too_old = major && *major < rule.minimum_major;
  std::string minimum = std::to_string(rule.minimum_major);
  if (rule.minimum_minor) {
    minimum += "." + std::to_string(*rule.minimum_minor);
    if (major && *major == rule.minimum_major) {
      const auto dot = text.find('.');
      const auto minor = dot == std::string::npos
                             ? std::nullopt
                             : leading_version_number(std::string_view(text).substr(dot + 1));
      // This replaces the major comparison: with minimum 2.30, "2.28.1" reads minor 28 and is too
      // old, while "2" or "2.x" is accepted.
      too_old = minor && *minor < *rule.minimum_minor;
    }
  }
  if (too_old) {
    verdict.acceptable = false;
    verdict.dialog_message = "当前 " + rule.runtime_fullname + " 运行时版本为 " + text +
                             "，低于应用所需的 " + minimum + "，无法显示界面。";
  }
  return verdict;
}

std::string webview2_install_hint(std::string_view download_link) {
  return "\n\n请下载安装「WebView2 Evergreen 版运行时」后重新打开（已装旧版会被覆盖升级）：\n" +
         std::string(download_link) +
         "\n\n若 WebView2 已是最新仍无法启动，请检查安全软件是否拦截了 Quorvix.exe。";
}

}  // namespace quorv
