/*
 * Drives update checks and installations from an UpdateEnvironment. Each entry point builds a
 * fresh Updater from the environment's config and GET function and checks. run_update_check only
 * logs; when it finds a release it records the version as pending and emits "update-available".
 * run_install_update checks again, hands off to the package manager when the installer names a
 * command, and otherwise downloads and passes the package to install_and_restart. That function
 * installs, arranges the restart, then requests the exit, and its failures come back as Status
 * errors whose text is the user's answer.
 */
#include "core/update_flow.hpp"

#include "quorv/app_config.hpp"

namespace quorv {

UpdateEnvironment built_in_update_environment(std::stop_token stop) {
  // The installer comes from a factory, so each caller gets its own new one. The GET is bound to
  // `stop`, so transfers end with the program.
  return UpdateEnvironment{built_in_updater_config(),
                           curl_update_get({config::kAllowLoopbackHttp, std::move(stop)}),
                           [] { return make_system_update_installer(); }};
}

void run_update_check(AppServices& services, const UpdateEnvironment& environment) {
  auto updater = Updater::build(environment.config, environment.get);
  if (!updater) {
    services.log.error("updater", "获取 updater 失败", updater.error());
    return;
  }
  auto found = updater.value().check();
  if (!found) {
    services.log.error("updater", "检查更新失败（端点未配置或网络错误）", found.error());
    return;
  }
  // An empty find means no newer release was offered.
  if (!found.value()) {
    services.log.info("updater", kAlreadyLatest);
    return;
  }
  const std::string version = found.value()->version;
  services.log.info("updater", "发现新版本: v" + version + "，等待用户确认安装");
  (void)services.state.pending_update.set(version);
  services.events.emit("update-available", version);
}

std::string package_manager_update_text(const std::string& version, const std::string& command) {
  return "发现新版本 v" + version + "。Quorvix 由系统的软件包管理器安装，请在终端运行 " + command +
         " 更新";
}

Status run_install_update(AppServices& services, const UpdateEnvironment& environment) {
  auto updater = Updater::build(environment.config, environment.get);
  if (!updater) return fail(updater.error());
  auto found = updater.value().check();
  if (!found) return fail(found.error());
  // Being up to date is returned as a failure so that the command answers with kAlreadyLatest.
  if (!found.value()) return fail(kAlreadyLatest);
  const Release& release = *found.value();
  // A missing installer does not stop the download here. install_and_restart then asks the factory
  // again and reports the missing installer.
  if (auto installer = environment.make_installer()) {
    if (auto command = installer->package_manager_command()) {
      services.log.info("updater", "新版本 v" + release.version + " 由软件包管理器安装");
      // The package-manager case ends as a failure whose text tells the user which command to run,
      // and nothing is downloaded.
      return fail(package_manager_update_text(release.version, *command));
    }
  }

  services.log.info("updater", "用户确认安装新版本: v" + release.version);
  auto package = updater.value().download(release);
  if (!package) return fail(package.error());
  return install_and_restart(services, environment, release.version, package.value());
}

Status install_and_restart(AppServices& services, const UpdateEnvironment& environment,
                           const std::string& version, std::string_view package) {
  auto installer = environment.make_installer();
  if (!installer) return fail("this system has no update installer");
  // The restart is arranged only after a successful install, and the exit is requested only after
  // both.
  if (auto installed = installer->install(package); !installed) return installed;

  services.log.info("updater", "新版本 v" + version + " 已安装，准备重启");
  if (auto restart = installer->restart_after_exit(); !restart) return restart;
  // The exit runs on the main thread like every other window-system call.
  auto exit = [&services] { services.request_exit(0); };
  // When the loop refuses the post, the exit is requested on the current thread instead.
  if (!services.platform.loop->post(exit)) exit();
  return success();
}

}  // namespace quorv
