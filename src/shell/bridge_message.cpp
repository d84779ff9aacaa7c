#include "shell/bridge_message.hpp"

#include <charconv>
#include <map>
#include <memory>
#include <vector>

#include "shell/bytes.hpp"
#include "shell/json_reader.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace {

constexpr std::string_view kReceiver = "window.__quorvReceive";
constexpr auto npos = std::string_view::npos;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_json_space(text[at])) ++at;
  return at;
}

// One past the closing quote of the string whose opening quote is at `open`, or npos.
std::size_t string_end(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return npos;
}

// One past the end of the value that starts at `at`, or npos when the text ends inside it. Brackets
// are counted, not matched, and nothing is checked: this only has to find where a value ends, and
// the parser judges the message afterwards. It never recurses, whatever the nesting.
std::size_t value_end(std::string_view text, std::size_t at) {
  if (at >= text.size()) return npos;
  const char first = text[at];
  if (first == '"') return string_end(text, at);
  if (first == '{' || first == '[') {
    std::size_t depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        i = string_end(text, i);
        if (i == npos) return npos;
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return npos;
  }
  std::size_t i = at;
  while (i < text.size() && !is_json_space(text[i]) && text[i] != ',' && text[i] != '}' &&
         text[i] != ']') {
    ++i;
  }
  return i;
}

struct Member {
  std::string_view key;  // as written between the quotes
  std::size_t begin;     // the value's first character
  std::size_t end;       // one past its last
};

// The members of the object whose "{" is at `open`, as far as they can be read: a message that is
// not JSON still yields the members before its first fault.
std::vector<Member> members_of(std::string_view text, std::size_t open) {
  std::vector<Member> members;
  std::size_t i = skip_space(text, open + 1);
  while (i < text.size() && text[i] == '"') {
    const std::size_t key_end = string_end(text, i);
    if (key_end == npos) break;
    const std::size_t colon = skip_space(text, key_end);
    if (colon >= text.size() || text[colon] != ':') break;
    const std::size_t begin = skip_space(text, colon + 1);
    const std::size_t end = value_end(text, begin);
    if (end == npos || end == begin) break;
    members.push_back(Member{text.substr(i + 1, key_end - i - 2), begin, end});
    i = skip_space(text, end);
    if (i >= text.size() || text[i] != ',') break;
    i = skip_space(text, i + 1);
  }
  return members;
}

// A JSON string's content decoded, from its text with the quotes; nothing when it is no string.
std::optional<std::string> decoded_string(std::string_view quoted) {
  if (quoted.find('\\') == npos) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    return std::string(quoted.substr(1, quoted.size() - 2));
  }
  auto read = read_json(quoted);
  auto* value = std::get_if<JsonRead>(&read);
  if (!value || !value->value.is_string()) return std::nullopt;
  return value->value.get<std::string>();
}

bool has_name(const Member& member, std::string_view name) {
  if (member.key.find('\\') == npos) return member.key == name;
  std::string quoted = "\"";
  quoted.append(member.key);
  quoted += '"';
  return decoded_string(quoted) == name;
}

// The later of two members of the same name wins, as it does in the parser.
const Member* find_member(const std::vector<Member>& members, std::string_view name) {
  const Member* found = nullptr;
  for (const auto& member : members) {
    if (has_name(member, name)) found = &member;
  }
  return found;
}

bool id_in_range(std::int64_t id) { return id >= 1 && id <= kMaxCallId; }

// An id written as a plain decimal integer within range.
std::optional<std::int64_t> id_from_text(std::string_view value) {
  if (value.empty() || value.size() > 16) return std::nullopt;
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), id);
  if (error != std::errc() || end != value.data() + value.size() || !id_in_range(id)) {
    return std::nullopt;
  }
  return id;
}

std::optional<std::int64_t> id_from_json(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto id = value.get<std::uint64_t>();
    if (id <= static_cast<std::uint64_t>(kMaxCallId) && id >= 1)
      return static_cast<std::int64_t>(id);
  } else if (value.is_number_integer()) {
    const auto id = value.get<std::int64_t>();
    if (id_in_range(id)) return id;
  }
  return std::nullopt;
}

// What a quick look at the message's top level finds, before (and whether or not) it parses.
struct Outline {
  std::optional<std::int64_t> id;
  std::optional<std::string> command;
  std::optional<Member> args;
};

Outline outline_of(std::string_view text) {
  Outline outline;
  const std::size_t open = skip_space(text, 0);
  if (open >= text.size() || text[open] != '{') return outline;
  const auto members = members_of(text, open);
  if (const Member* id = find_member(members, "id")) {
    outline.id = id_from_text(text.substr(id->begin, id->end - id->begin));
  }
  if (const Member* cmd = find_member(members, "cmd")) {
    outline.command = decoded_string(text.substr(cmd->begin, cmd->end - cmd->begin));
  }
  if (const Member* args = find_member(members, "args")) outline.args = *args;
  return outline;
}

// The base64 text of a value written exactly as {"$bytes": "<base64>"}, if it is one.
std::optional<std::string_view> compact_bytes_text(std::string_view value) {
  if (value.size() < 2 || value.front() != '{' || value.back() != '}') return std::nullopt;
  const auto members = members_of(value, 0);
  if (members.size() != 1) return std::nullopt;
  const Member& only = members.front();
  if (only.key != kBytesTag) return std::nullopt;
  if (skip_space(value, only.end) != value.size() - 1) return std::nullopt;
  const std::string_view quoted = value.substr(only.begin, only.end - only.begin);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.find('\\') != npos) return std::nullopt;
  return quoted.substr(1, quoted.size() - 2);
}

struct Lifted {
  std::string text;  // the message with the buffer replaced by {"$bytes":0}
  ByteAttachments attachments;
};

// Takes the named argument's buffer out of the text when it is in the compact form. Anything else
// (the plain array, a malformed base64 text) stays for the parser and the argument reader.
std::optional<Lifted> lift_byte_argument(std::string_view text, const Outline& outline,
                                         const std::string& argument) {
  if (!outline.args || text[outline.args->begin] != '{') return std::nullopt;
  const auto arguments = members_of(text, outline.args->begin);
  const Member* bytes = find_member(arguments, argument);
  if (!bytes) return std::nullopt;
  const auto base64 = compact_bytes_text(text.substr(bytes->begin, bytes->end - bytes->begin));
  if (!base64) return std::nullopt;
  auto decoded = base64_decode(*base64);
  if (!decoded) return std::nullopt;
  Lifted lifted;
  lifted.text.reserve(text.size() - (bytes->end - bytes->begin) + 16);
  lifted.text.append(text.substr(0, bytes->begin));
  lifted.text.append(R"({"$bytes":0})");
  lifted.text.append(text.substr(bytes->end));
  lifted.attachments = std::make_shared<std::map<std::string, std::string>>();
  lifted.attachments->emplace(argument, std::move(decoded).value());
  return lifted;
}

}  // namespace

std::optional<std::int64_t> page_message_id(std::string_view text) { return outline_of(text).id; }

std::variant<PageCall, BadPageMessage> parse_page_message(std::string_view text,
                                                          const ByteArgumentOf& byte_argument_of) {
  const Outline outline = outline_of(text);
  std::optional<Lifted> lifted;
  if (byte_argument_of && outline.command) {
    if (const auto argument = byte_argument_of(*outline.command)) {
      lifted = lift_byte_argument(text, outline, *argument);
    }
  }
  const std::string_view json = lifted ? std::string_view(lifted->text) : text;

  JsonReadOptions options;
  options.report_repeats_to_depth = 3;  // the message, its arguments, and each argument's members
  auto read = read_json(json, options);
  if (auto* failure = std::get_if<JsonReadFailure>(&read)) {
    if (failure->kind == JsonReadFailure::Kind::TooDeep) {
      return BadPageMessage{outline.id, "bridge message is " + failure->message};
    }
    return BadPageMessage{outline.id, "bridge message is not valid JSON: " + failure->message};
  }
  auto& [message, repeated] = std::get<JsonRead>(read);
  if (!message.is_object()) {
    return BadPageMessage{std::nullopt, "bridge message is not a JSON object"};
  }
  std::optional<std::int64_t> id;
  if (auto it = message.find("id"); it != message.end()) id = id_from_json(*it);
  if (!id) {
    return BadPageMessage{std::nullopt,
                          "bridge message has no numeric `id` (an integer from 1 to 2^53 - 1)"};
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return BadPageMessage{id, "bridge message has no string `cmd`"};
  }
  PageCall call;
  call.id = *id;
  call.command = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return BadPageMessage{id, "invalid args for command `" + shortened(call.command, 100) +
                                    "`: the arguments must be a JSON object"};
    }
    call.args = std::move(*args);
  }
  for (auto& repeat : repeated) {
    if (repeat.path == std::vector<std::string>{"args"}) {
      call.repeats.arguments.push_back(std::move(repeat.member));
    } else if (repeat.path.size() == 2 && repeat.path[0] == "args") {
      call.repeats.members[repeat.path[1]].push_back(std::move(repeat.member));
    }
  }
  if (lifted) call.attachments = std::move(lifted->attachments);
  return call;
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The page parses the message as JSON: evaluated as an object literal instead, a member named
// "__proto__" would set the prototype of the object the page gets.
std::string receiver_call(const Json& message) {
  std::string script(kReceiver);
  script += "(JSON.parse(";
  script += to_json_text(Json(to_json_text(message)));
  script += "));";
  return script;
}

}  // namespace

std::string reply_script(std::int64_t id, const Result<Json>& result) {
  Json message = Json::object();
  message["id"] = id;
  message["ok"] = result.ok();
  if (result.ok()) {
    message["value"] = result.value();
  } else {
    message["error"] = result.error();
  }
  return receiver_call(message);
}

std::string event_script(const std::string& event, const Json& payload) {
  Json message = Json::object();
  message["event"] = event;
  message["payload"] = payload;
  return receiver_call(message);
}

}  // namespace quorv
