/*
 * Reads one command's arguments out of a JSON object by key and type, turning each mismatch into a
 * text that names the key and the command. Every getter first goes through find, which fails on a
 * key listed as repeated and treats a missing key, a null value or a non-object argument set alike
 * as absent. Required getters report absence as missing; the optional ones return an empty
 * optional instead. Type errors quote the value found through describe_json, and bytes hands each
 * attached buffer out only once.
 */
#include "shell/args.hpp"

#include <cmath>
#include <limits>

#include "shell/bytes.hpp"
#include "shell/text_limits.hpp"

namespace quorv {

// Names a value's kind for type errors without echoing large input: arrays and objects get no
// contents, and strings only a prefix.
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string: {
      const auto& full = value.get_ref<const std::string&>();
      std::string text(utf8_prefix(full, 40));
      // A prefix shorter than the whole string means the string was cut, so "..." marks the cut.
      if (text.size() < full.size()) text += "...";
      // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing
      // while the error text is built.
      return "string " + Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string Args::error_text(const std::string& key, const std::string& detail) const {
  return "invalid args `" + key + "` for command `" + command_ + "`: " + detail;
}

Result<const Json*> Args::find(const std::string& key) const {
  // The duplicate check comes first, so a repeated key fails even for optional getters that would
  // accept its absence.
  for (const auto& repeated : repeats_.arguments) {
    if (repeated == key) return fail(error_text(key, "duplicate field `" + key + "`"));
  }
  if (!object_.is_object()) return static_cast<const Json*>(nullptr);
  const auto it = object_.find(key);
  // An explicit null counts as absent, the same as a missing key.
  if (it == object_.end() || it->is_null()) return static_cast<const Json*>(nullptr);
  return &*it;
}

const std::vector<std::string>& Args::repeated_members(const std::string& key) const {
  // A function-local static keeps the returned reference valid when the key has no entry.
  static const std::vector<std::string> kNone;
  const auto it = repeats_.members.find(key);
  return it == repeats_.members.end() ? kNone : it->second;
}

Error Args::missing(const std::string& key) const {
  return fail(error_text(key, "command " + command_ + " missing required key " + key));
}

Error Args::wrong_type(const std::string& key, const Json& found, const char* expected) const {
  return fail(error_text(key, "invalid type: " + describe_json(found) + ", expected " + expected));
}

Result<bool> Args::boolean(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return missing(key);
  if (!v->is_boolean()) return wrong_type(key, *v, "a boolean");
  return v->get<bool>();
}

Result<std::int32_t> Args::i32(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return missing(key);
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // Float values must be whole, e.g. 3.0 gives 3 while 3.5 fails. NaN fails the floor comparison,
  // and infinities fail the range check.
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n >= lo && n <= hi) return static_cast<std::int32_t>(n);
  } else if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    // Unsigned values cannot be negative, so only the upper bound needs checking, e.g. 2147483648
    // fails.
    if (n <= static_cast<std::uint64_t>(hi)) return static_cast<std::int32_t>(n);
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::floor(d) == d && d >= lo && d <= hi) return static_cast<std::int32_t>(d);
  }
  return wrong_type(key, *v, "a 32-bit integer");
}

// Integers are accepted too and converted to double, which can round 64-bit values beyond 2^53.
Result<double> Args::number(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return missing(key);
  if (!v->is_number()) return wrong_type(key, *v, "a number");
  return v->get<double>();
}

Result<std::string> Args::text(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return missing(key);
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  return v->get<std::string>();
}

Result<std::vector<std::string>> Args::texts(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return missing(key);
  if (!v->is_array()) return wrong_type(key, *v, "a sequence of strings");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const Json& item : *v) {
    if (!item.is_string()) return wrong_type(key, item, "a string in the sequence");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::string> Args::bytes(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return missing(key);
  // The buffer the bridge lifted out of this very argument; a {"$bytes": 0} the page wrote itself
  // finds nothing here and fails below like any value that is not a buffer.
  if (attachments_ && is_compact_bytes(*v) && v->begin()->is_number_unsigned()) {
    // The buffer is moved out and erased, so a second call for the same key no longer finds it in
    // the attachments.
    if (auto it = attachments_->find(key); it != attachments_->end()) {
      std::string buffer = std::move(it->second);
      attachments_->erase(it);
      return buffer;
    }
  }
  // Values that are not an attached buffer are decoded from their JSON form, and decoding errors
  // get the key and command added.
  auto decoded = bytes_from_json(*v);
  if (!decoded) return fail(error_text(key, decoded.error()));
  return std::move(decoded).value();
}

Result<Json> Args::value(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return missing(key);
  return *v;
}

// Absent or null gives an empty optional. Any other non-string value is still a type error.
Result<std::optional<std::string>> Args::optional_text(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return wrong_type(key, *v, "a string or null");
  return std::optional<std::string>{v->get<std::string>()};
}

Result<std::optional<bool>> Args::optional_boolean(const std::string& key) const {
  auto found = find(key);
  if (!found) return fail(found.error());
  const Json* v = found.value();
  if (!v) return std::optional<bool>{};
  if (!v->is_boolean()) return wrong_type(key, *v, "a boolean or null");
  return std::optional<bool>{v->get<bool>()};
}

}  // namespace quorv
