#pragma once
#include "platform/win32/win32_api.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/win32_web_content.hpp"
#include "platform/win32/win32_window.hpp"
#include "platform/window_system.hpp"

namespace quorv::win32 {

// The monitor with its work area and effective scale (per-monitor DPI).
std::optional<Monitor> monitor_of(HMONITOR monitor);

// The program's windows, one window class of their own, each window's client area filled by a
// web content from the factory (this build's web view unless a test brings another).
class Win32WindowSystem final : public WindowSystem, private WindowOwner {
 public:
  Win32WindowSystem();
  explicit Win32WindowSystem(WebContentFactory make_content);
  ~Win32WindowSystem() override;
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  void set_events(WindowEvents events) override;
  void set_asset_provider(AssetProvider provider) override;
  void set_page_guard(std::shared_ptr<PageGuard> guard) override;
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  std::shared_ptr<Window> find_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;

 private:
  const WindowEvents& events() const override { return events_; }
  PageGuard* page_guard() const override { return guard_.get(); }
  void forget(const std::string& label) override;

  WebContentFactory make_content_;
  std::wstring window_class_;
  WindowEvents events_;
  AssetProvider assets_;
  std::shared_ptr<PageGuard> guard_;
  std::map<std::string, std::shared_ptr<Win32Window>> windows_;
};

}  // namespace quorv::win32
