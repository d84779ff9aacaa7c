// The host features' commands, handlers and threads. Each behaviour lives with its module; this
// file only puts them in the command table and starts them.
#include "app/host_features.hpp"

#include "app/feature_commands.hpp"
#include "base/utf8_path.hpp"

#include <memory>
#include <mutex>

#include "app/host_settings.hpp"
#include "clipboard/app_settings_arg.hpp"
#include "clipboard/share_hosts.hpp"
#include "clipboard/watch_clipboard.hpp"
#include "core/open_paths.hpp"
#include "core/saved_files.hpp"
#include "core/update_flow.hpp"
#include "shortcut/convert_shortcuts.hpp"

namespace quorv {
namespace {

// Turns a Status into a command result: its error when it failed, JSON null when it succeeded.
// Commands with nothing to return still answer.
Result<Json> null_or_error(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

// The answer given when the task runner refuses a new task.
constexpr const char* kEndingText = "the program is ending";

// Runs slow work off the main thread (a clipboard read waits for the main thread, a download for
// the network) as a task of the host's runner, and answers from there.
void answer_in_background(TaskRunner& tasks, const char* name, std::function<Result<Json>()> work,
                          Reply reply) {
  // The reply goes into a shared pointer: the task's closure holds one copy, and the refused
  // branch below still needs it.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  const bool started = tasks.submit(
      name, [work = std::move(work), shared_reply](std::stop_token) { (*shared_reply)(work()); });
  if (!started) (*shared_reply)(fail(kEndingText));
}

}  // namespace

void register_settings_commands(CommandRegistry& commands, AppServices& services) {
  commands.add("set_app_settings", CommandAccess::Open,
               [&services](const Args& args, const CallContext&) -> Result<Json> {
                 // The settings argument is read and checked first; a malformed one fails before
                 // set_app_settings is called.
                 auto settings = read_app_settings(args, "settings");
                 if (!settings) return fail(settings.error());
                 return null_or_error(set_app_settings(services, settings.value()));
               });

  // The same autostart object serves the open commands and their permissioned autostart.*
  // counterparts.
  Autostart& autostart = *services.platform.autostart;
  // One handler under two names: the open is_autostart_enabled and the permissioned
  // autostart.is_enabled.
  auto is_enabled = [&autostart](const Args&, const CallContext&) -> Result<Json> {
    auto enabled = autostart.is_enabled();
    if (!enabled) return fail(enabled.error());
    return Json(enabled.value());
  };
  commands.add("is_autostart_enabled", CommandAccess::Open, is_enabled);
  commands.add("autostart.is_enabled", CommandAccess::Permissioned, is_enabled);
  commands.add("set_autostart_enabled", CommandAccess::Open,
               [&autostart](const Args& args, const CallContext&) -> Result<Json> {
                 auto enabled = args.boolean("enabled");
                 if (!enabled) return fail(enabled.error());
                 // true enables and false disables; a missing or non-boolean enabled fails before
                 // either call.
                 return null_or_error(enabled.value() ? autostart.enable() : autostart.disable());
               });
  commands.add("autostart.enable", CommandAccess::Permissioned,
               [&autostart](const Args&, const CallContext&) -> Result<Json> {
                 return null_or_error(autostart.enable());
               });
  commands.add("autostart.disable", CommandAccess::Permissioned,
               [&autostart](const Args&, const CallContext&) -> Result<Json> {
                 return null_or_error(autostart.disable());
               });
}

void register_clipboard_commands(CommandRegistry& commands, AppServices& services) {
  commands.add("get_latest_clipboard", CommandAccess::Open,
               [&services](const Args&, const CallContext&) -> Result<Json> {
                 const auto latest = services.state.clipboard.get();
                 // The state may give nothing or hold no entry yet; both answer null rather than
                 // an error.
                 if (!latest || !*latest) return Json(nullptr);
                 return to_json(**latest);
               });
  commands.add_async("read_clipboard_text", CommandAccess::Open,
                     [&services](const Args&, const CallContext&, Reply reply) {
                       answer_in_background(
                           *services.platform.tasks, "read_clipboard_text",
                           [&services]() -> Result<Json> {
                             auto read = services.platform.clipboard->read();
                             // A failed read and any content other than text both answer null, not
                             // an error.
                             if (!read || read.value().kind != ClipboardRead::Kind::Text) {
                               return Json(nullptr);
                             }
                             return Json(std::move(read.value().text));
                           },
                           std::move(reply));
                     });
  commands.add("set_ai_share_hosts", CommandAccess::Open,
               [&services](const Args& args, const CallContext&) -> Result<Json> {
                 // hosts must be a list of strings; it is moved into the state's share_hosts
                 // through set_ai_share_hosts.
                 auto hosts = args.texts("hosts");
                 if (!hosts) return fail(hosts.error());
                 return null_or_error(
                     set_ai_share_hosts(services.state.share_hosts, std::move(hosts).value()));
               });
}

void register_shortcut_commands(CommandRegistry& commands, AppServices& services) {
  commands.add("apply_convert_shortcuts", CommandAccess::Open,
               [&services](const Args& args, const CallContext&) -> Result<Json> {
                 auto bindings = read_shortcut_bindings(args, "bindings");
                 if (!bindings) return fail(bindings.error());
                 // The result of apply_convert_shortcuts goes back as it is, its JSON or its
                 // error.
                 return apply_convert_shortcuts(services, bindings.value());
               });
  // Pages bind shortcuts only through apply_convert_shortcuts: the registrar itself is not in the
  // permission set, so these are always refused.
  for (const char* name :
       {"global_shortcut.register", "global_shortcut.register_all", "global_shortcut.unregister",
        "global_shortcut.unregister_all", "global_shortcut.is_registered"}) {
    commands.add(name, CommandAccess::Permissioned,
                 [](const Args&, const CallContext&) -> Result<Json> {
                   // Each refused name points the caller to the one command that does bind
                   // shortcuts.
                   return fail("global shortcuts are bound with apply_convert_shortcuts");
                 });
  }
}

void register_file_commands(CommandRegistry& commands, AppServices& services,
                            DownloadFolders& download_folders) {
  Platform& platform = services.platform;
  commands.add(
      "save_downloaded_file", CommandAccess::Open,
      [&platform, &download_folders](const Args& args, const CallContext&) -> Result<Json> {
        // fileName, bytes and the optional downloadDir are read in that order; the first that
        // fails is the answer.
        auto name = args.text("fileName");
        if (!name) return fail(name.error());
        auto bytes = args.bytes("bytes");
        if (!bytes) return fail(bytes.error());
        auto dir = args.optional_text("downloadDir");
        if (!dir) return fail(dir.error());
        // Both folder sources go along: the platform's known folders and the folders the user has
        // chosen.
        auto saved = save_downloaded_file(name.value(), bytes.value(), dir.value(),
                                          *platform.folders, download_folders);
        if (!saved) return fail(saved.error());
        return to_json(saved.value());
      });
  commands.set_byte_argument("save_downloaded_file", "bytes");
  commands.add("get_default_download_dir", CommandAccess::Open,
               [&platform](const Args&, const CallContext&) -> Result<Json> {
                 auto dir = default_download_dir(*platform.folders);
                 if (!dir) return fail(dir.error());
                 return Json(utf8_of(dir.value()));
               });
  commands.add(
      "select_download_dir", CommandAccess::Open,
      [&platform, &download_folders](const Args& args, const CallContext&) -> Result<Json> {
        auto current = args.optional_text("currentDir");
        if (!current) return fail(current.error());
        // A start folder that does not exist (any more) is left to the picker's default.
        std::optional<std::filesystem::path> start;
        // The error_code form of is_directory keeps a failed check from throwing; such a folder is
        // treated as absent.
        if (auto folder = download_target_folder(current.value(), *platform.folders)) {
          std::error_code ec;
          if (std::filesystem::is_directory(folder.value(), ec)) start = folder.value();
        }
        const auto chosen = platform.folder_picker->pick_folder(start);
        // A cancelled picker answers null, and nothing is remembered.
        if (!chosen) return Json(nullptr);
        // The user's own choice: pages may save there from now on.
        download_folders.remember(*chosen);
        return Json(chosen->string());
      });
  commands.add("open_path", CommandAccess::Open,
               [&platform](const Args& args, const CallContext&) -> Result<Json> {
                 auto path = args.text("path");
                 if (!path) return fail(path.error());
                 // The page's path text is passed on as it is; the Status becomes null or the
                 // error.
                 return null_or_error(open_path(*platform.opener, path.value()));
               });
  commands.add("reveal_path", CommandAccess::Open,
               [&platform](const Args& args, const CallContext&) -> Result<Json> {
                 auto path = args.text("path");
                 if (!path) return fail(path.error());
                 return null_or_error(reveal_path(*platform.opener, path.value()));
               });
}

namespace {

// Shapes a release for the page: its version, the running version, the date (null when there is no
// publication date) and its notes as the body.
Json release_json(const Release& release, const std::string& current_version) {
  Json json = Json::object();
  json["version"] = release.version;
  json["currentVersion"] = current_version;
  json["date"] = release.pub_date ? Json(*release.pub_date) : Json(nullptr);
  json["body"] = release.notes;
  return json;
}

// A package downloaded and verified by "updater.download", waiting for "updater.install".
struct StagedUpdate {
  // Guards version_and_package, which download and install tasks reach from background threads.
  std::mutex mutex;
  // The version and package of the last successful download. A later download replaces it, and
  // install leaves it set.
  std::optional<std::pair<std::string, std::string>> version_and_package;
};

}  // namespace

void register_update_commands(CommandRegistry& commands, AppServices& services,
                              UpdateEnvironment update_environment) {
  // The environment is shared, so every handler and task below can keep it after this call
  // returns.
  auto environment = std::make_shared<UpdateEnvironment>(std::move(update_environment));
  commands.add("get_pending_update", CommandAccess::Open,
               [&services](const Args&, const CallContext&) -> Result<Json> {
                 const auto pending = services.state.pending_update.get();
                 // Null when there is no pending update.
                 if (!pending || !*pending) return Json(nullptr);
                 return Json(**pending);
               });
  // One handler serves both install_update and updater.download_and_install.
  auto install = [&services, environment](const Args&, const CallContext&, Reply reply) {
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    const bool started = services.platform.tasks->submit(
        "install_update", [&services, environment, shared_reply](std::stop_token) {
          // On success the program restarts and the call is never answered.
          if (auto installed = run_install_update(services, *environment); !installed) {
            (*shared_reply)(fail(installed.error()));
          }
        });
    // A refused task is answered at once; an accepted one answers only if installing fails.
    if (!started) (*shared_reply)(fail(kEndingText));
  };
  commands.add_async("install_update", CommandAccess::Open, install);
  commands.add_async("updater.download_and_install", CommandAccess::Permissioned, install);

  commands.add_async("updater.check", CommandAccess::Permissioned,
                     [&services, environment](const Args&, const CallContext&, Reply reply) {
                       answer_in_background(
                           *services.platform.tasks, "updater.check",
                           [environment]() -> Result<Json> {
                             // A fresh Updater is built for each call; if building it fails, the
                             // call answers with that error.
                             auto updater = Updater::build(environment->config, environment->get);
                             if (!updater) return fail(updater.error());
                             auto found = updater.value().check();
                             if (!found) return fail(found.error());
                             // No newer release answers null here, while updater.download below
                             // fails with kAlreadyLatest.
                             if (!found.value()) return Json(nullptr);
                             return release_json(*found.value(),
                                                 environment->config.current_version);
                           },
                           std::move(reply));
                     });

  // One staging slot shared by updater.download and updater.install, for as long as those handlers
  // live.
  auto staged = std::make_shared<StagedUpdate>();
  commands.add_async(
      "updater.download", CommandAccess::Permissioned,
      [&services, environment, staged](const Args&, const CallContext&, Reply reply) {
        answer_in_background(
            *services.platform.tasks, "updater.download",
            [environment, staged]() -> Result<Json> {
              auto updater = Updater::build(environment->config, environment->get);
              if (!updater) return fail(updater.error());
              auto found = updater.value().check();
              if (!found) return fail(found.error());
              if (!found.value()) return fail(kAlreadyLatest);
              auto package = updater.value().download(*found.value());
              if (!package) return fail(package.error());
              // The lock is taken only to store the result, after the slow check and download.
              std::lock_guard lock(staged->mutex);
              staged->version_and_package.emplace(found.value()->version,
                                                  std::move(package).value());
              return Json(nullptr);
            },
            std::move(reply));
      });
  commands.add_async(
      "updater.install", CommandAccess::Permissioned,
      [&services, environment, staged](const Args&, const CallContext&, Reply reply) {
        answer_in_background(
            *services.platform.tasks, "updater.install",
            [&services, environment, staged]() -> Result<Json> {
              // Held through install_and_restart, so a download that finishes meanwhile waits
              // instead of replacing the package in use.
              std::lock_guard lock(staged->mutex);
              // Calling updater.install before any successful updater.download fails with this
              // message.
              if (!staged->version_and_package) return fail("no update has been downloaded");
              const auto& [version, package] = *staged->version_and_package;
              return null_or_error(install_and_restart(services, *environment, version, package));
            },
            std::move(reply));
      });
}

void register_host_feature_commands(CommandRegistry& commands, AppServices& services,
                                    const UpdateEnvironment& updates,
                                    DownloadFolders& download_folders) {
  register_settings_commands(commands, services);
  register_clipboard_commands(commands, services);
  register_shortcut_commands(commands, services);
  register_file_commands(commands, services, download_folders);
  // updates is copied here, since register_update_commands takes its environment by value and
  // keeps its own shared copy.
  register_update_commands(commands, services, updates);
}

void install_host_feature_handlers(AppServices& services) {
  // Every key combination the platform reports goes to on_convert_shortcut_pressed, together with
  // the services.
  services.platform.hotkeys->set_handler(
      [&services](const KeyCombo& combo) { on_convert_shortcut_pressed(services, combo); });
}

void start_clipboard_watcher(AppServices& services) { start_clipboard_watching(services); }

void start_update_check(AppServices& services, const UpdateEnvironment& updates) {
  // updates is captured by copy, so the task does not depend on the caller's object; services is
  // captured by reference.
  services.platform.tasks->submit("update check", [&services, updates](std::stop_token) {
    run_update_check(services, updates);
  });
}

}  // namespace quorv
