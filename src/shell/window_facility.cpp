// Window queries and actions as shell facilities. A command acts on the calling window unless the
// arguments name another by `label`.
#include <functional>

#include "shell/command_registry.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {
namespace {

Json position_json(PhysicalPosition p) {
  Json o = Json::object();
  o["x"] = p.x;
  o["y"] = p.y;
  return o;
}

Json size_json(PhysicalSize s) {
  Json o = Json::object();
  o["width"] = s.width;
  o["height"] = s.height;
  return o;
}

Json monitor_json(const Monitor& m) {
  Json o = Json::object();
  o["name"] = m.name;
  o["position"] = position_json({m.area.x, m.area.y});
  o["size"] = size_json({m.area.width, m.area.height});
  Json work = Json::object();
  work["position"] = position_json({m.work_area.x, m.work_area.y});
  work["size"] = size_json({m.work_area.width, m.work_area.height});
  o["workArea"] = std::move(work);
  o["scaleFactor"] = m.scale_factor;
  return o;
}

Json optional_monitor_json(const std::optional<Monitor>& m) {
  return m ? monitor_json(*m) : Json(nullptr);
}

template <class T>
Result<Json> to_result(const Result<T>& r, std::function<Json(const T&)> convert) {
  if (!r) return fail(r.error());
  return convert(r.value());
}

Result<Json> status_result(const Status& s) {
  if (!s) return fail(s.error());
  return Json(nullptr);
}

using WindowAction = std::function<Result<Json>(Window&, const Args&)>;

}  // namespace

void register_window_facility_commands(CommandRegistry& commands, WindowSystem& windows) {
  // Finds the target window, then runs the action on it.
  auto on_window = [&commands, &windows](const std::string& name, WindowAction action) {
    commands.add(name, CommandAccess::Permissioned,
                 [&windows, action](const Args& args, const CallContext& context) -> Result<Json> {
                   auto label = args.optional_text("label");
                   if (!label) return fail(label.error());
                   const std::string target = label.value().value_or(context.window_label);
                   auto window = windows.find_window(target);
                   if (!window) return fail("window not found: " + target);
                   return action(*window, args);
                 });
  };
  auto flag = [&on_window](const std::string& name, Result<bool> (Window::*query)() const) {
    on_window(name, [query](Window& w, const Args&) -> Result<Json> {
      return to_result<bool>((w.*query)(), [](const bool& b) { return Json(b); });
    });
  };
  auto constant = [&on_window](const std::string& name, Json value) {
    on_window(name, [value](Window&, const Args&) -> Result<Json> { return value; });
  };
  auto action = [&on_window](const std::string& name, Status (Window::*run)()) {
    on_window(name, [run](Window& w, const Args&) { return status_result((w.*run)()); });
  };

  on_window("window.title", [](Window& w, const Args&) {
    return to_result<std::string>(w.title(), [](const std::string& t) { return Json(t); });
  });
  constant("window.theme", "light");
  on_window("window.scale_factor", [](Window& w, const Args&) {
    return to_result<double>(w.scale_factor(), [](const double& s) { return Json(s); });
  });
  on_window("window.inner_position", [](Window& w, const Args&) {
    return to_result<PhysicalPosition>(w.inner_position(), position_json);
  });
  on_window("window.outer_position", [](Window& w, const Args&) {
    return to_result<PhysicalPosition>(w.outer_position(), position_json);
  });
  on_window("window.inner_size", [](Window& w, const Args&) {
    return to_result<PhysicalSize>(w.inner_size(), size_json);
  });
  on_window("window.outer_size", [](Window& w, const Args&) {
    return to_result<PhysicalSize>(w.outer_size(), size_json);
  });
  flag("window.is_minimized", &Window::is_minimized);
  flag("window.is_maximized", &Window::is_maximized);
  flag("window.is_visible", &Window::is_visible);
  flag("window.is_focused", &Window::is_focused);
  constant("window.is_always_on_top", false);
  constant("window.is_closable", true);
  constant("window.is_decorated", false);
  constant("window.is_enabled", true);
  constant("window.is_fullscreen", false);
  constant("window.is_maximizable", true);
  constant("window.is_minimizable", true);
  constant("window.is_resizable", true);
  constant("window.activity_name", "");
  constant("window.scene_identifier", "");
  on_window("window.current_monitor", [](Window& w, const Args&) -> Result<Json> {
    return optional_monitor_json(w.current_monitor());
  });

  action("window.show", &Window::show);
  action("window.hide", &Window::hide);
  action("window.close", &Window::close);
  action("window.minimize", &Window::minimize);
  action("window.toggle_maximize", &Window::toggle_maximize);
  action("window.internal_toggle_maximize", &Window::toggle_maximize);
  action("window.start_dragging", &Window::start_dragging);
  action("window.set_focus", &Window::set_focus);

  on_window("window.set_size", [](Window& w, const Args& args) -> Result<Json> {
    auto width = args.number("width");
    if (!width) return fail(width.error());
    auto height = args.number("height");
    if (!height) return fail(height.error());
    auto physical = args.optional_boolean("physical");
    if (!physical) return fail(physical.error());
    if (width.value() < 0 || height.value() < 0) {
      return fail(args.error_text("width", "a size cannot be negative"));
    }
    if (physical.value().value_or(false)) {
      return status_result(w.set_physical_size(
          {static_cast<std::uint32_t>(width.value()), static_cast<std::uint32_t>(height.value())}));
    }
    return status_result(w.set_size({width.value(), height.value()}));
  });
  on_window("window.set_position", [](Window& w, const Args& args) -> Result<Json> {
    auto physical = args.optional_boolean("physical");
    if (!physical) return fail(physical.error());
    if (physical.value().value_or(false)) {
      auto x = args.i32("x");
      if (!x) return fail(x.error());
      auto y = args.i32("y");
      if (!y) return fail(y.error());
      return status_result(w.set_physical_position({x.value(), y.value()}));
    }
    auto x = args.number("x");
    if (!x) return fail(x.error());
    auto y = args.number("y");
    if (!y) return fail(y.error());
    return status_result(w.set_position({x.value(), y.value()}));
  });

  commands.add("window.primary_monitor", CommandAccess::Permissioned,
               [&windows](const Args&, const CallContext&) -> Result<Json> {
                 return optional_monitor_json(windows.primary_monitor());
               });
  commands.add("window.available_monitors", CommandAccess::Permissioned,
               [&windows](const Args&, const CallContext&) -> Result<Json> {
                 Json list = Json::array();
                 for (const auto& m : windows.monitors()) list.push_back(monitor_json(m));
                 return list;
               });
  commands.add("window.monitor_from_point", CommandAccess::Permissioned,
               [&windows](const Args& args, const CallContext&) -> Result<Json> {
                 auto x = args.i32("x");
                 if (!x) return fail(x.error());
                 auto y = args.i32("y");
                 if (!y) return fail(y.error());
                 for (const auto& m : windows.monitors()) {
                   if (m.area.contains({x.value(), y.value()})) return monitor_json(m);
                 }
                 return Json(nullptr);
               });
  commands.add("window.cursor_position", CommandAccess::Permissioned,
               [&windows](const Args&, const CallContext&) -> Result<Json> {
                 return to_result<PhysicalPosition>(windows.cursor_position(), position_json);
               });
  commands.add("window.get_all_windows", CommandAccess::Permissioned,
               [&windows](const Args&, const CallContext&) -> Result<Json> {
                 Json list = Json::array();
                 for (const auto& label : windows.window_labels()) list.push_back(label);
                 return list;
               });
  commands.add("webview.get_all_webviews", CommandAccess::Permissioned,
               [&windows](const Args&, const CallContext&) -> Result<Json> {
                 Json list = Json::array();
                 for (const auto& label : windows.window_labels()) list.push_back(label);
                 return list;
               });
  // Pages may open a window of their own, but only with a page of the program's bundle.
  commands.add(
      "window.create", CommandAccess::Permissioned,
      [&windows](const Args& args, const CallContext&) -> Result<Json> {
        auto label = args.text("label");
        if (!label) return fail(label.error());
        auto route = args.optional_text("url");
        if (!route) return fail(route.error());
        const std::string page = route.value().value_or("index.html");
        if (page.find("://") != std::string::npos || page.starts_with("//") ||
            page.find(':') != std::string::npos) {
          return fail(args.error_text("url", "only pages of the program can be opened"));
        }
        if (windows.find_window(label.value())) {
          return fail("a window labelled " + label.value() + " already exists");
        }
        WindowSpec spec;
        spec.label = label.value();
        spec.route = page;
        spec.title = args.optional_text("title").value_or(std::nullopt).value_or("");
        spec.size = {args.number("width").value_or(800), args.number("height").value_or(600)};
        auto created = windows.create_window(spec);
        if (!created) return fail(created.error());
        return Json(nullptr);
      });
}

}  // namespace quorv
