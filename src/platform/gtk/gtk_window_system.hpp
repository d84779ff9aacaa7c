#pragma once
#include <map>
#include <memory>

#include "platform/main_loop.hpp"
#include "platform/window_system.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace quorv::gtk {

inline constexpr const char* kPageScheme = "quorvix";
inline constexpr const char* kPageOrigin = "quorvix://localhost";

class GtkWebWindow;

// Windows holding one WebKitGTK web view each, pages served from the embedded bundle through the
// program's own URI scheme.
class GtkWindowSystem final : public WindowSystem {
 public:
  explicit GtkWindowSystem(bool allow_automation);
  ~GtkWindowSystem() override;

  void set_events(WindowEvents events) override { events_ = std::move(events); }
  void set_asset_provider(AssetProvider provider) override { assets_ = std::move(provider); }
  void set_page_guard(std::shared_ptr<PageGuard> guard) override { guard_ = std::move(guard); }
  Result<std::shared_ptr<Window>> create_window(const WindowSpec& spec) override;
  std::shared_ptr<Window> find_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;

  // Used by the windows' signal handlers.
  const WindowEvents& events() const { return events_; }
  const AssetProvider& assets() const { return assets_; }
  PageGuard* page_guard() const { return guard_.get(); }
  WebKitWebContext* context() const { return context_; }
  // A live web view of another window, for a new view to share its web process; null when there
  // is none (the first window starts the process).
  WebKitWebView* process_peer(const std::string& label) const;
  bool automation() const { return automation_; }
  void forget(const std::string& label);

 private:
  WebKitWebContext* context_ = nullptr;
  bool automation_ = false;
  WindowEvents events_;
  AssetProvider assets_;
  std::shared_ptr<PageGuard> guard_;
  std::map<std::string, std::shared_ptr<GtkWebWindow>> windows_;
};

}  // namespace quorv::gtk
