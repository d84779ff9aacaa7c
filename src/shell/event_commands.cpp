// Events and application information as shell facilities.
#include "platform/system_info.hpp"
#include "quorv/app_config.hpp"
#include "shell/command_registry.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {

// Every command here is Permissioned, and each captures events by reference, so the hub must
// outlive the registered commands.
void register_event_commands(CommandRegistry& commands, EventHub& events) {
  commands.add("event.listen", CommandAccess::Permissioned,
               [&events](const Args& args, const CallContext& context) -> Result<Json> {
                 // A missing, null or non-text event fails with the argument error, and that error
                 // becomes the call's answer.
                 auto event = args.text("event");
                 if (!event) return fail(event.error());
                 // The listener is tied to the window label from the call context, not to any
                 // argument, so a page registers for its own window only.
                 events.listen(context.window_label, event.value());
                 return Json(nullptr);
               });
  commands.add("event.unlisten", CommandAccess::Permissioned,
               [&events](const Args& args, const CallContext& context) -> Result<Json> {
                 auto event = args.text("event");
                 if (!event) return fail(event.error());
                 events.unlisten(context.window_label, event.value());
                 return Json(nullptr);
               });
  commands.add("event.emit", CommandAccess::Permissioned,
               [&events](const Args& args, const CallContext&) -> Result<Json> {
                 auto event = args.text("event");
                 if (!event) return fail(event.error());
                 // payload is read from the raw object rather than through Args: any type is
                 // passed on, and an absent payload becomes null.
                 const auto& object = args.object();
                 events.emit(event.value(),
                             object.contains("payload") ? object["payload"] : Json());
                 return Json(nullptr);
               });
  commands.add("event.emit_to", CommandAccess::Permissioned,
               [&events](const Args& args, const CallContext&) -> Result<Json> {
                 // target is read before event, so when both are missing the error names target.
                 auto target = args.text("target");
                 if (!target) return fail(target.error());
                 auto event = args.text("event");
                 if (!event) return fail(event.error());
                 const auto& object = args.object();
                 events.emit_to(target.value(), event.value(),
                                object.contains("payload") ? object["payload"] : Json());
                 return Json(nullptr);
               });
  // Listener bookkeeping that the application-information facility also offers; the event hub
  // already keeps it per window, so these agree with event.listen / event.unlisten.
  commands.add("app.register_listener", CommandAccess::Permissioned,
               [&events](const Args& args, const CallContext& context) -> Result<Json> {
                 // Does the same as event.listen, so a listener added by either command can be
                 // removed by either.
                 auto event = args.text("event");
                 if (!event) return fail(event.error());
                 events.listen(context.window_label, event.value());
                 return Json(nullptr);
               });
  commands.add("app.remove_listener", CommandAccess::Permissioned,
               [&events](const Args& args, const CallContext& context) -> Result<Json> {
                 auto event = args.text("event");
                 if (!event) return fail(event.error());
                 events.unlisten(context.window_label, event.value());
                 return Json(nullptr);
               });
}

void register_app_info_commands(CommandRegistry& commands) {
  // The value is copied into the command once; every call returns that same value and ignores its
  // arguments.
  auto constant = [&commands](const char* name, Json value) {
    commands.add(name, CommandAccess::Permissioned,
                 [value](const Args&, const CallContext&) -> Result<Json> { return value; });
  };
  constant("app.version", std::string(config::kVersion));
  constant("app.name", std::string(config::kProductName));
  constant("app.identifier", std::string(config::kIdentifier));
  // This version is fixed here and is not taken from the config.
  constant("app.shell_version", "1.0.0");
  // package_kind is read once, at registration, not on each call.
  constant("app.bundle_type", std::string(package_kind()));
  constant("app.supports_multiple_windows", true);
}

}  // namespace quorv
