/*
 * Registers the open-access commands that drive the convert panel and the floating notification
 * window and report the program version. Each handler reads its named arguments in order and
 * answers the first one that fails to read, before any window call.
 */
#include "app/commands.hpp"
#include "quorv/app_config.hpp"

namespace quorv {
namespace {

// Turns a window operation's Status into a command answer: its error text on failure, JSON null on
// success.
Result<Json> null_or_error(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

}  // namespace

void register_window_program_commands(CommandRegistry& commands, AppServices& services) {
  // The handlers hold windows by reference, so the services must outlive every call of these
  // commands.
  AppWindows& windows = services.windows;
  commands.add("open_convert_panel", CommandAccess::Open,
               [&windows](const Args& args, const CallContext&) -> Result<Json> {
                 auto auto_parse = args.boolean("autoParseLink");
                 if (!auto_parse) return fail(auto_parse.error());
                 // No result of this call is checked; the command answers null once the flag has
                 // been read.
                 windows.open_convert_panel(auto_parse.value());
                 return Json(nullptr);
               });
  commands.add("hide_convert_panel", CommandAccess::Open,
               [&windows](const Args&, const CallContext&) -> Result<Json> {
                 return null_or_error(windows.hide_convert_panel());
               });
  commands.add("get_app_version", CommandAccess::Open,
               [](const Args&, const CallContext&) -> Result<Json> {
                 return Json(std::string(config::kVersion));
               });
  commands.add(
      "set_float_notify_expanded", CommandAccess::Open,
      [&windows](const Args& args, const CallContext&) -> Result<Json> {
        auto expanded = args.boolean("expanded");
        if (!expanded) return fail(expanded.error());
        // A failed read of either flag ends the command before the window is touched.
        auto preserve = args.boolean("preservePosition");
        if (!preserve) return fail(preserve.error());
        return null_or_error(windows.set_float_notify_expanded(expanded.value(), preserve.value()));
      });
  commands.add("restore_float_notify_position", CommandAccess::Open,
               [&windows](const Args& args, const CallContext&) -> Result<Json> {
                 auto x = args.i32("x");
                 if (!x) return fail(x.error());
                 auto y = args.i32("y");
                 if (!y) return fail(y.error());
                 return null_or_error(windows.restore_float_notify_position(x.value(), y.value()));
               });
}

}  // namespace quorv
