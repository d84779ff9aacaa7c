#pragma once
// What every build says about the WebView2 runtime, whether or not it can load it.
#include <string>

#include "platform/desktop.hpp"
#include "quorv/app_config.hpp"

namespace quorv::win32 {

class WebView2RuntimeNames : public WebviewRuntime {
 public:
  std::string short_name() const override { return "WebView2"; }
  std::string full_name() const override { return "Microsoft Edge WebView2"; }
  std::string install_hint() const override {
    return "\n\n请下载安装「WebView2 Evergreen 版运行时」后重新打开（已装旧版会被覆盖升级）：\n" +
           std::string(config::kWebviewRuntimeLink) +
           "\n\n若 WebView2 已是最新仍无法启动，请检查安全软件是否拦截了 Quorvix.exe。";
  }
  std::uint32_t minimum_major() const override { return config::kWindowsMinimumRuntimeMajor; }
  std::optional<std::uint32_t> minimum_minor() const override { return std::nullopt; }
};

}  // namespace quorv::win32
