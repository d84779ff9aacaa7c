/*
 * Reads the pages' list of convert shortcuts, registers each one as a system hotkey, and answers
 * the outcome of each binding. apply_convert_shortcuts clears every hotkey first, then stores a
 * map from canonical accelerator text to format in services.state. on_convert_shortcut_pressed
 * later looks a pressed combo up in that map, so a press acts only once a map has been stored.
 */
#include "shortcut/convert_shortcuts.hpp"

#include <map>

#include "base/unicode_text.hpp"
#include "shortcut/accelerator.hpp"

namespace quorv {
namespace {

// error is null exactly when ok is true.
Json shortcut_result(const std::string& format, const std::string& accelerator,
                     const Status& outcome) {
  Json result = Json::object();
  result["format"] = format;
  result["accelerator"] = accelerator;
  result["ok"] = outcome.ok();
  result["error"] = outcome.ok() ? Json(nullptr) : Json(outcome.error());
  return result;
}

}  // namespace

// The first item that is not an object with string format and accelerator members fails the whole
// list. Other members of an item are ignored.
Result<std::vector<ShortcutBinding>> read_shortcut_bindings(const Args& args,
                                                            const std::string& key) {
  auto value = args.value(key);
  if (!value) return fail(value.error());
  if (!value.value().is_array()) {
    return fail(args.error_text(
        key, "invalid type: " + describe_json(value.value()) + ", expected a sequence"));
  }
  std::vector<ShortcutBinding> bindings;
  for (const Json& item : value.value()) {
    if (!item.is_object()) {
      return fail(args.error_text(
          key, "invalid type: " + describe_json(item) + ", expected struct ShortcutBinding"));
    }
    ShortcutBinding binding;
    for (auto [member, field] :
         {std::pair{"format", &binding.format}, std::pair{"accelerator", &binding.accelerator}}) {
      const auto it = item.find(member);
      if (it == item.end()) {
        return fail(args.error_text(key, std::string("missing field `") + member + "`"));
      }
      if (!it->is_string()) {
        return fail(args.error_text(key, std::string("invalid type for `") + member +
                                             "`: " + describe_json(*it) + ", expected a string"));
      }
      *field = it->get<std::string>();
    }
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

Result<Json> apply_convert_shortcuts(AppServices& services,
                                     const std::vector<ShortcutBinding>& bindings) {
  Hotkeys& hotkeys = *services.platform.hotkeys;
  // A failed clear stops before anything is registered and leaves the stored map as it was.
  if (auto cleared = hotkeys.unregister_all(); !cleared) return fail(cleared.error());

  std::map<std::string, std::string> registered;
  Json results = Json::array();
  for (const auto& binding : bindings) {
    const std::string accelerator(trim_white_space(binding.accelerator));
    // Blank accelerators are skipped and get no result entry.
    if (accelerator.empty()) continue;

    auto combo = parse_accelerator(accelerator);
    // Parse and registration failures are logged and reported with ok false, and the loop moves on
    // to the next binding.
    if (!combo) {
      services.log.error("shortcut", "键位 " + accelerator + " 无法解析", combo.error());
      results.push_back(shortcut_result(binding.format, accelerator, fail(combo.error())));
      continue;
    }
    if (auto added = hotkeys.register_combo(combo.value()); !added) {
      services.log.error("shortcut", "注册 " + accelerator + " 失败（多为被其他应用占用）",
                         added.error());
      results.push_back(shortcut_result(binding.format, accelerator, added));
      continue;
    }
    // The key is the canonical text, so a press matches however the binding spelled its keys. Two
    // spellings of the same keys share one entry.
    registered[canonical_accelerator(combo.value())] = binding.format;
    results.push_back(shortcut_result(binding.format, accelerator, success()));
  }
  services.log.info("shortcut", "已注册 " + std::to_string(registered.size()) + " 个转换热键");
  // A failed holder: the combinations stay registered, but pressing them does nothing.
  (void)services.state.convert_shortcuts.set(std::move(registered));
  return results;
}

void on_convert_shortcut_pressed(AppServices& services, const KeyCombo& combo) {
  // When no map is stored, or the pressed combo is not in it, nothing happens.
  const auto map = services.state.convert_shortcuts.get();
  if (!map) return;
  const auto it = map->find(canonical_accelerator(combo));
  if (it == map->end()) return;
  // The panel is shown before the pages hear the format.
  services.windows.show_convert_panel();
  services.events.emit("convert-shortcut", it->second);
}

}  // namespace quorv
