/*
 * Reads the AppSettings value under `key` from a page command's arguments and returns either the
 * settings or the error text args.error_text builds for the first problem found. Two forms are
 * accepted: a positional array of booleans, or an object keyed by member name. The kMembers table
 * drives both forms: its order gives the array positions, its names give the object keys and the
 * duplicate check, and its `required` flags say which members may be left out. Anything neither
 * form sets keeps AppSettings' default.
 */
#include "clipboard/app_settings_arg.hpp"

#include <array>

namespace quorv {
namespace {

struct Member {
  const char* name;
  bool AppSettings::*field;
  bool required;
};

// Table order is the array order, so [true, false] sets clipboardListening and floatNotify and
// leaves minimizeToTray at its default of true.
constexpr std::array<Member, 3> kMembers = {{
    {"clipboardListening", &AppSettings::clipboard_listening, true},
    {"floatNotify", &AppSettings::float_notify, true},
    {"minimizeToTray", &AppSettings::minimize_to_tray, false},
}};

}  // namespace

Result<AppSettings> read_app_settings(const Args& args, const std::string& key) {
  auto value = args.value(key);
  if (!value) return fail(value.error());
  const Json& json = value.value();
  AppSettings settings;  // minimizeToTray is true when absent

  if (json.is_array()) {
    // Checking the length first keeps i below three, so kMembers[i] stays in range; [true] fails
    // with "invalid length 1".
    if (json.size() < 2 || json.size() > 3) {
      return fail(args.error_text(key, "invalid length " + std::to_string(json.size()) +
                                           ", expected an array of two or three booleans"));
    }
    for (std::size_t i = 0; i < json.size(); ++i) {
      if (!json[i].is_boolean()) {
        return fail(args.error_text(key, "invalid type for `" + std::string(kMembers[i].name) +
                                             "`: " + describe_json(json[i]) +
                                             ", expected a boolean"));
      }
      // The pointer to member writes the field this row names.
      settings.*kMembers[i].field = json[i].get<bool>();
    }
    return settings;
  }

  if (!json.is_object()) {
    return fail(args.error_text(
        key, "invalid type: " + describe_json(json) + ", expected struct AppSettings"));
  }
  // A member given twice is refused rather than guessed at.
  for (const auto& repeated : args.repeated_members(key)) {
    // A repeated key whose name is not in kMembers is not refused here.
    for (const auto& member : kMembers) {
      if (repeated == member.name) {
        return fail(args.error_text(key, "duplicate field `" + repeated + "`"));
      }
    }
  }
  // Keys outside kMembers are never looked at. Members are checked in table order, so the first
  // faulty member in that order is the one reported.
  for (const auto& member : kMembers) {
    const auto it = json.find(member.name);
    // Only absence makes the optional member true; null is a value of the wrong type.
    if (it == json.end()) {
      if (member.required) {
        return fail(args.error_text(key, "missing field `" + std::string(member.name) + "`"));
      }
      continue;
    }
    if (!it->is_boolean()) {
      return fail(args.error_text(key, "invalid type for `" + std::string(member.name) +
                                           "`: " + describe_json(*it) + ", expected a boolean"));
    }
    settings.*member.field = it->get<bool>();
  }
  return settings;
}

}  // namespace quorv
