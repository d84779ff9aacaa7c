#include "app/app.hpp"

#include <cstdlib>

#include "app/commands.hpp"
#include "app/download_command.hpp"
#include "app/host_features.hpp"
#include "app/main_tray.hpp"
#include "app/runtime_check.hpp"
#include "core/file_download.hpp"
#include "quorv/app_config.hpp"
#include "shell/facility_commands.hpp"
#include "shell/http_facility.hpp"
#include "shell/store_files.hpp"

namespace quorv {

inline constexpr auto kUpdateRecheckInterval =
    std::chrono::milliseconds(std::chrono::seconds(21600));

struct App::Facilities {
  std::unique_ptr<StoreFiles> stores;
  std::unique_ptr<HttpFacility> http;
  std::unique_ptr<DownloadFolders> download_folders;
};

App::App(AppState& state, Platform& platform, Log& log, PageBundle bundle,
         std::optional<UpdateEnvironment> updates)
    : state_(state),
      platform_(platform),
      log_(log),
      bundle_(bundle),
      events_(*platform.loop, *platform.windows),
      windows_(
          *platform.loop, *platform.windows, log, events_,
          [this](const std::string& message) { show_startup_error(message); },
          run_later_on_loop(*platform.loop)),
      commands_(PermissionSet::built_in()),
      bridge_(*platform.loop, *platform.windows, commands_),
      page_bootstrap_(std::make_shared<PageBootstrap>(log)),
      facilities_(std::make_unique<Facilities>()),
      updates_(updates ? std::move(*updates)
                       : built_in_update_environment(platform.tasks->stop_token())) {
  services_ = std::unique_ptr<AppServices>(new AppServices{
      state_, platform_, log_, events_, windows_, [this](int code) { request_exit(code); }});
}

App::~App() { shutdown(); }

void App::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (recheck_timer_) platform_.loop->cancel_timer(*recheck_timer_);
  // Background work first: it uses everything else.
  platform_.tasks->stop();
  // Nothing of the platform calls into this host any more.
  platform_.loop->set_termination_handler({});
  platform_.windows->set_events({});
  platform_.windows->set_page_guard(nullptr);
  platform_.hotkeys->set_handler({});
  // The tray icon's picture is a temporary file; removing the icon removes the file.
  remove_tray(*services_);
}

void App::request_exit(int code) {
  exit_code_ = code;
  if (!platform_.loop->quit(code)) {
    // The loop is gone or cannot be reached: end at once with the same code.
    std::fflush(nullptr);
    std::_Exit(code);
  }
}

void App::show_startup_error(const std::string& message) {
  // The dialog runs a nested loop: page calls wait for it, like they wait for any command.
  const auto held = bridge_.hold();
  platform_.message_box->show_error(std::string(config::kProductName) + " 无法启动",
                                    message + platform_.runtime->install_hint());
}

bool App::build(int argc, char** argv) {
  // The single-instance guard comes first, so a second copy ends before it does anything else.
  auto role = platform_.single_instance->acquire(std::string(config::kIdentifier), argc, argv,
                                                 [this] { windows_.show_convert_panel(); });
  if (role && role.value() == InstanceRole::Secondary) return false;
  if (!role) log_.error("startup", "单实例检查失败", role.error());

  // SIGTERM, SIGINT and SIGHUP end the program the way the tray's "退出" does.
  platform_.loop->set_termination_handler([this] { request_exit(0); });

  auto app_data = platform_.folders->path(KnownFolder::AppData);
  if (!app_data) log_.error("startup", "无法确定应用数据目录", app_data.error());
  const auto data_folder =
      app_data ? app_data.value() : std::filesystem::temp_directory_path() / config::kIdentifier;
  facilities_->stores = std::make_unique<StoreFiles>(data_folder, log_);
  facilities_->http = std::make_unique<HttpFacility>(UrlScope::built_in());
  // Beside the store files, in a folder of the host's own that no store name can reach.
  facilities_->download_folders =
      std::make_unique<DownloadFolders>(data_folder / "host" / "download-folders.json", log_);
  if (role) {
    // This is the only copy running: temporary files of downloads in the folders it saves to were
    // left by a run that was killed.
    auto folders = facilities_->download_folders->folders();
    if (auto downloads = platform_.folders->path(KnownFolder::Downloads)) {
      folders.push_back(downloads.value());
    }
    remove_left_partial_downloads(folders);
  }

  register_store_commands(commands_, *facilities_->stores);
  register_http_commands(commands_, *facilities_->http);
  register_shell_open_command(commands_, *platform_.opener);
  register_path_commands(commands_, *platform_.folders);
  register_event_commands(commands_, events_);
  register_app_info_commands(commands_);
  register_window_facility_commands(commands_, *platform_.windows);
  register_program_commands(commands_, *services_);
  register_host_feature_commands(commands_, *services_, updates_, *facilities_->download_folders);
  register_download_command(commands_, *platform_.tasks, *facilities_->http, *platform_.folders,
                            *facilities_->download_folders);

  platform_.windows->set_asset_provider(
      [this](const std::string& path) { return bundle_.load(path); });
  platform_.windows->set_page_guard(page_bootstrap_);
  WindowEvents hooks;
  hooks.on_page_message = [this](const std::string& label, std::string_view message) {
    bridge_.on_page_message(label, message);
  };
  hooks.on_close_requested = [this](const std::string& label) {
    bool cancel = false;
    on_close_requested_hook(label, cancel);
    return cancel;
  };
  hooks.on_destroyed = [this](const std::string& label) {
    events_.forget_window(label);
    page_bootstrap_->forget(label);
  };
  // Each page is told where its own window went (the float notification keeps its place).
  hooks.on_moved = [this](const std::string& label, PhysicalPosition position) {
    Json payload = Json::object();
    payload["x"] = position.x;
    payload["y"] = position.y;
    events_.emit_to(label, "window-moved", std::move(payload));
  };
  platform_.windows->set_events(std::move(hooks));
  return true;
}

void App::on_close_requested_hook(const std::string& label, bool& cancel) {
  if (label != kConvertPanel) return;
  const auto settings = state_.settings.get();
  if (settings && settings->minimize_to_tray) {
    cancel = true;
    if (auto window = platform_.windows->find_window(kConvertPanel)) (void)window->hide();
    return;
  }
  request_exit(0);
}

void App::setup() {
  // 1. The web-view runtime must be there and new enough.
  RuntimeRule rule;
  rule.runtime_name = platform_.runtime->short_name();
  rule.runtime_fullname = platform_.runtime->full_name();
  rule.minimum_major = platform_.runtime->minimum_major();
  rule.minimum_minor = platform_.runtime->minimum_minor();
  const auto verdict = check_runtime(platform_.runtime->version(), rule);
  log_.write(verdict.log_line);
  if (!verdict.acceptable) {
    show_startup_error(*verdict.dialog_message);
    request_exit(1);
    return;
  }
  // 2-3. Start at log-in and the shortcut registrar.
  install_host_feature_handlers(*services_);
  // 4. The clipboard watcher.
  start_clipboard_watcher(*services_);
  // 5. The main window.
  windows_.show_convert_panel();
  // 6-7. One update check now, then one every six hours, for ever: a timer of the main loop, not
  // a thread asleep for hours.
  start_update_check(*services_, updates_);
  recheck_timer_ = platform_.loop->add_timer(kUpdateRecheckInterval, /*repeat=*/true,
                                             [this] { start_update_check(*services_, updates_); });
}

}  // namespace quorv
