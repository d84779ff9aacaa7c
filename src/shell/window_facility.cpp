// Window queries and actions as shell facilities. A command acts on the calling window unless the
// arguments name another by `label`.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "shell/command_registry.hpp"
#include "shell/facility_commands.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace {

// Serialises a physical position as {x, y}; the monitor and cursor commands reuse it.
Json position_json(PhysicalPosition p) {
  Json o = Json::object();
  o["x"] = p.x;
  o["y"] = p.y;
  return o;
}

// Serialises a physical size as {width, height}, the shape shared by the size queries and the
// monitor entries.
Json size_json(PhysicalSize s) {
  Json o = Json::object();
  o["width"] = s.width;
  o["height"] = s.height;
  return o;
}

// One monitor as pages see it: its name, its full area as position and size, the work area under
// workArea in the same shape, and scaleFactor.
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

// An absent monitor answers null rather than an error.
Json optional_monitor_json(const std::optional<Monitor>& m) {
  return m ? monitor_json(*m) : Json(nullptr);
}

// Turns a window query's result into JSON: a failure passes through unchanged, and a value goes
// through convert.
template <class T>
Result<Json> to_result(const Result<T>& r, std::function<Json(const T&)> convert) {
  if (!r) return fail(r.error());
  return convert(r.value());
}

// Actions answer null on success; their failure becomes the command's failure.
Result<Json> status_result(const Status& s) {
  if (!s) return fail(s.error());
  return Json(nullptr);
}

using WindowAction = std::function<Result<Json>(Window&, const Args&)>;

// kMaxWindowSide bounds any set size when no monitor is known; new windows get sides of 100 to
// 8192 logical pixels; pages may hold 3 windows of their own; labels are at most 64 bytes and
// titles are cut to 512 bytes.
constexpr double kMaxWindowSide = 16384;
constexpr double kMinCreatedSide = 100;
constexpr double kMaxCreatedSide = 8192;
constexpr std::size_t kMaxPageWindows = 3;
constexpr std::size_t kMaxLabelBytes = 64;
constexpr std::size_t kMaxTitleBytes = 512;

// Far beyond any screen, and far from the ends of a 32-bit integer.
double clamp_coordinate(double value) { return std::clamp(value, -1.0e6, 1.0e6); }

// The largest window the screens can show, in physical and in logical pixels: the box around
// every monitor (a window may span them). Without monitors (no display yet): kMaxWindowSide.
struct ScreenBounds {
  // These defaults are what screen_bounds returns unchanged when no monitor is reported.
  double physical_width = kMaxWindowSide;
  double physical_height = kMaxWindowSide;
  double logical_width = kMaxWindowSide;
  double logical_height = kMaxWindowSide;
};

// Example: 1920x1080 at (0,0) with scale 1 beside 2560x1440 at (1920,0) with scale 2 gives a
// 4480x1440 box and, at the smallest scale 1, a 4480x1440 logical bound. A lone 3840x2160 monitor
// at scale 2 gives 1920x1080 logical.
ScreenBounds screen_bounds(const WindowSystem& windows) {
  const auto monitors = windows.monitors();
  if (monitors.empty()) return {};
  // The box starts inverted so that the first monitor sets all four edges. The 64-bit sums keep x
  // + width from overflowing a 32-bit coordinate.
  constexpr auto kHighest = std::numeric_limits<std::int64_t>::max();
  constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t left = kHighest, top = kHighest, right = kLowest, bottom = kLowest;
  // The smallest positive scale gives the largest logical size, so a window may fill the
  // lowest-density monitor.
  double smallest_scale = 1.0e9;
  for (const auto& m : monitors) {
    left = std::min<std::int64_t>(left, m.area.x);
    top = std::min<std::int64_t>(top, m.area.y);
    right = std::max<std::int64_t>(right, std::int64_t{m.area.x} + m.area.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{m.area.y} + m.area.height);
    if (m.scale_factor > 0) smallest_scale = std::min(smallest_scale, m.scale_factor);
  }
  // No monitor reported a positive scale, so physical and logical sizes are treated as equal.
  if (smallest_scale > 1.0e8) smallest_scale = 1.0;
  ScreenBounds bounds;
  // Each side is capped at kMaxWindowSide even when the monitors span more.
  bounds.physical_width = std::min(kMaxWindowSide, static_cast<double>(right - left));
  bounds.physical_height = std::min(kMaxWindowSide, static_cast<double>(bottom - top));
  bounds.logical_width = std::min(kMaxWindowSide, bounds.physical_width / smallest_scale);
  bounds.logical_height = std::min(kMaxWindowSide, bounds.physical_height / smallest_scale);
  return bounds;
}

// Allowed label bytes are ASCII letters, digits and - _ / :. Any other byte, non-ASCII included,
// is refused.
bool is_label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '/' || c == ':';
}

// A side of a new window: the default when absent, clamped to a usable size when given.
Result<double> window_side(const Args& args, const char* key, double fallback) {
  // An explicit null counts as absent and takes the fallback; a non-number fails through
  // args.number. Example: 50 becomes 100 and 10000 becomes 8192.
  const Json& object = args.object();
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  auto side = args.number(key);
  if (!side) return fail(side.error());
  return std::clamp(side.value(), kMinCreatedSide, kMaxCreatedSide);
}

Result<WindowSpec> read_window_spec(const Args& args) {
  // The label is required and must be 1 to 64 allowed characters; later commands find the window
  // by it.
  auto label = args.text("label");
  if (!label) return fail(label.error());
  if (label.value().empty() || label.value().size() > kMaxLabelBytes ||
      !std::all_of(label.value().begin(), label.value().end(), is_label_character)) {
    return fail(args.error_text("label",
                                "a label is 1 to 64 characters of a-z, A-Z, 0-9, -, _, / "
                                "and :"));
  }
  auto route = args.optional_text("url");
  if (!route) return fail(route.error());
  const std::string page = route.value().value_or("index.html");
  if (page.find("://") != std::string::npos || page.starts_with("//") ||
      page.find(':') != std::string::npos) {
    return fail(args.error_text("url", "only pages of the program can be opened"));
  }
  auto title = args.optional_text("title");
  if (!title) return fail(title.error());
  auto width = window_side(args, "width", 800);
  if (!width) return fail(width.error());
  auto height = window_side(args, "height", 600);
  if (!height) return fail(height.error());
  WindowSpec spec;
  spec.label = label.value();
  spec.route = page;
  // A missing title becomes empty, and a long one is cut to kMaxTitleBytes.
  spec.title = std::string(utf8_prefix(title.value().value_or(""), kMaxTitleBytes));
  // The defaults are 800 by 600; window.create caps both further to the screens' logical box.
  spec.size = {width.value(), height.value()};
  return spec;
}

}  // namespace

// The handlers hold windows by reference, so the WindowSystem must outlive the registry's
// commands.
void register_window_facility_commands(CommandRegistry& commands, WindowSystem& windows) {
  // Finds the target window, then runs the action on it.
  auto on_window = [&commands, &windows](const std::string& name, WindowAction action) {
    commands.add(name, CommandAccess::Permissioned,
                 [&windows, action](const Args& args, const CallContext& context) -> Result<Json> {
                   // label picks the target window; without it the command acts on the calling
                   // window. A label that names no window fails before the action runs.
                   auto label = args.optional_text("label");
                   if (!label) return fail(label.error());
                   const std::string target = label.value().value_or(context.window_label);
                   auto window = windows.find_window(target);
                   if (!window) return fail("window not found: " + target);
                   return action(*window, args);
                 });
  };
  // flag wraps a boolean query given as a member pointer, constant answers a fixed value, and
  // action runs a state change and answers null. All three go through on_window, so the target
  // window must exist.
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
  // This always answers "light" once the target window has been found.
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
  flag("window.is_always_on_top", &Window::is_always_on_top);
  flag("window.is_closable", &Window::is_closable);
  flag("window.is_decorated", &Window::is_decorated);
  flag("window.is_enabled", &Window::is_enabled);
  flag("window.is_fullscreen", &Window::is_fullscreen);
  flag("window.is_maximizable", &Window::is_maximizable);
  flag("window.is_minimizable", &Window::is_minimizable);
  flag("window.is_resizable", &Window::is_resizable);
  // Both answer an empty text for any window that is found.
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
  // This is bound to the same toggle as window.toggle_maximize.
  action("window.internal_toggle_maximize", &Window::toggle_maximize);
  action("window.start_dragging", &Window::start_dragging);
  action("window.set_focus", &Window::set_focus);

  // Width and height are required and must not be negative. physical defaults to false, so the
  // sizes are logical pixels unless it is true.
  on_window("window.set_size", [&windows](Window& w, const Args& args) -> Result<Json> {
    auto width = args.number("width");
    if (!width) return fail(width.error());
    auto height = args.number("height");
    if (!height) return fail(height.error());
    auto physical = args.optional_boolean("physical");
    if (!physical) return fail(physical.error());
    if (width.value() < 0) return fail(args.error_text("width", "a size cannot be negative"));
    if (height.value() < 0) return fail(args.error_text("height", "a size cannot be negative"));
    // Never larger than the screens: a window beyond them shows nothing more, and its web view
    // would keep a surface of that size.
    const auto bounds = screen_bounds(windows);
    // Each side is capped by the matching bound, logical against logical and physical against
    // physical. Example: a logical width of 5000 on a 1920-wide logical box becomes 1920.
    const bool in_physical = physical.value().value_or(false);
    const double w_side =
        std::min(width.value(), in_physical ? bounds.physical_width : bounds.logical_width);
    const double h_side =
        std::min(height.value(), in_physical ? bounds.physical_height : bounds.logical_height);
    // The cast drops the fraction, so 800.7 physical pixels becomes 800. The negative check and
    // the cap keep the value inside uint32.
    if (in_physical) {
      return status_result(w.set_physical_size(
          {static_cast<std::uint32_t>(w_side), static_cast<std::uint32_t>(h_side)}));
    }
    return status_result(w.set_size({w_side, h_side}));
  });
  // Physical positions are read as 32-bit integers and passed on unchanged; logical ones are
  // doubles clamped to ±1e6.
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
    return status_result(
        w.set_position({clamp_coordinate(x.value()), clamp_coordinate(y.value())}));
  });

  // The monitor, cursor and list commands target no window, so they register directly without a
  // label lookup.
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
                 // The first monitor whose area contains the point wins, and a point outside every
                 // monitor answers null.
                 for (const auto& m : windows.monitors()) {
                   if (m.area.contains({x.value(), y.value()})) return monitor_json(m);
                 }
                 return Json(nullptr);
               });
  commands.add("window.cursor_position", CommandAccess::Permissioned,
               [&windows](const Args&, const CallContext&) -> Result<Json> {
                 return to_result<PhysicalPosition>(windows.cursor_position(), position_json);
               });
  // Both commands answer the window labels, so web views are listed under their windows' labels.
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
  // Pages may open a few windows of their own, each with a page of the program's bundle: every
  // window costs a web process of its own.
  auto page_windows = std::make_shared<std::set<std::string>>();
  // Every copy of the handler shares the set through the shared_ptr. Only windows made by this
  // command are counted, so windows opened any other way never use up a slot.
  commands.add("window.create", CommandAccess::Permissioned,
               [&windows, page_windows](const Args& args, const CallContext&) -> Result<Json> {
                 auto spec = read_window_spec(args);
                 if (!spec) return fail(spec.error());
                 // The requested size, already clamped to 100..8192, is capped to the screens'
                 // logical box.
                 const auto bounds = screen_bounds(windows);
                 spec.value().size.width = std::min(spec.value().size.width, bounds.logical_width);
                 spec.value().size.height =
                     std::min(spec.value().size.height, bounds.logical_height);
                 // A duplicate label fails before the limit is checked.
                 if (windows.find_window(spec.value().label)) {
                   return fail("a window labelled " + spec.value().label + " already exists");
                 }
                 // Labels of windows closed since are dropped first, so closing a page window
                 // frees its slot. Example: three created and one closed lets a fourth succeed.
                 std::erase_if(*page_windows, [&windows](const std::string& label) {
                   return windows.find_window(label) == nullptr;
                 });
                 if (page_windows->size() >= kMaxPageWindows) {
                   return fail("pages may keep at most " + std::to_string(kMaxPageWindows) +
                               " windows of their own open");
                 }
                 auto created = windows.create_window(spec.value());
                 if (!created) return fail(created.error());
                 // The label is recorded only after creation succeeds, so a failed create takes no
                 // slot.
                 page_windows->insert(spec.value().label);
                 return Json(nullptr);
               });
}

}  // namespace quorv
