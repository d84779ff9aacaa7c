#include "clipboard/app_settings_arg.hpp"

#include <array>

namespace quorv {
namespace {

struct Member {
  const char* name;
  bool AppSettings::*field;
  bool required;
};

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
      settings.*kMembers[i].field = json[i].get<bool>();
    }
    return settings;
  }

  if (!json.is_object()) {
    return fail(args.error_text(
        key, "invalid type: " + describe_json(json) + ", expected struct AppSettings"));
  }
  for (const auto& member : kMembers) {
    const auto it = json.find(member.name);
    // The optional member may also be given as null.
    if (it == json.end() || (!member.required && it->is_null())) {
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
