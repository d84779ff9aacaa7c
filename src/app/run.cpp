// The program's entry: the whole life of the host on the real platform.
#include <cstring>

#include "app/app.hpp"

namespace quorv {

namespace {

PlatformOptions read_options(int argc, char** argv) {
  PlatformOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.allow_automation = true;
  }
  return options;
}

}  // namespace

int run(int argc, char** argv) {
  // The five state records come before anything else and live until the process ends.
  static AppState state;
  static StderrLog log;
  auto platform = make_platform(read_options(argc, argv), argc, argv);
  if (!platform) {
    log.info("startup", "无法初始化窗口系统");
    return 1;
  }
  App app(state, *platform, log, PageBundle(embedded_page_bundle()));
  if (!app.build(argc, argv)) return 0;
  platform->loop->post([&app] { app.setup(); });
  const int code = platform->loop->run();
  app.shutdown();
  return code;
}

}  // namespace quorv
