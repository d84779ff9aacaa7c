#pragma once
#include "platform/win32/win32_api.hpp"

#include <memory>
#include <optional>

#include "platform/window_system.hpp"

namespace quorv::win32 {

// The monitor with its work area and effective scale (per-monitor DPI).
std::optional<Monitor> monitor_of(HMONITOR monitor);

class Win32WindowSystem final : public WindowSystem {
 public:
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
  WindowEvents events_;
  AssetProvider assets_;
  std::shared_ptr<PageGuard> guard_;
};

}  // namespace quorv::win32
