#include "shell/bridge_message.hpp"

#include <cstring>

#include "shell/bytes.hpp"

namespace quorv {
namespace {

constexpr std::string_view kReceiver = "window.__quorvReceive";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

LiftedBuffers lift_byte_buffers(std::string_view text) {
  LiftedBuffers lifted;
  auto& buffers = lifted.buffers;
  static constexpr std::string_view kKey = "\"$bytes\"";
  // Quick exit: most messages carry no bytes.
  if (text.find(kKey) == std::string_view::npos) return lifted;

  // The text without its buffers is small; it grows as needed.
  std::string out;
  std::size_t copied = 0;  // text[copied..i) still has to go to out
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c != '"') continue;
    if (text.substr(i, kKey.size()) != kKey) {
      in_string = true;
      continue;
    }
    // A "$bytes" token outside any string: a key if a colon follows.
    std::size_t j = i + kKey.size();
    while (j < text.size() && is_json_space(text[j])) ++j;
    if (j >= text.size() || text[j] != ':') {
      in_string = true;
      continue;
    }
    ++j;
    while (j < text.size() && is_json_space(text[j])) ++j;
    if (j >= text.size() || text[j] != '"') {
      i = j - 1;
      continue;
    }
    std::size_t end = j + 1;
    while (end < text.size() && is_base64_char(text[end])) ++end;
    if (end >= text.size() || text[end] != '"') {
      // Not a clean base64 run; let the parser see it as it is.
      i = j;
      in_string = true;
      continue;
    }
    auto decoded = base64_decode(text.substr(j + 1, end - j - 1));
    if (!decoded) {
      i = j;
      in_string = true;
      continue;
    }
    out.append(text.substr(copied, j - copied));
    out += std::to_string(buffers.size());
    buffers.push_back(std::move(decoded).value());
    copied = end + 1;
    i = end;
  }
  if (buffers.empty()) return lifted;
  out.append(text.substr(copied));
  lifted.text = std::move(out);
  return lifted;
}

std::variant<PageCall, BadPageMessage> parse_page_message(std::string_view text) {
  auto lifted = lift_byte_buffers(text);
  auto& buffers = lifted.buffers;
  const std::string_view json = buffers.empty() ? text : std::string_view(lifted.text);
  Json message = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    return BadPageMessage{std::nullopt, "bridge message is not valid JSON"};
  }
  if (!message.is_object()) {
    return BadPageMessage{std::nullopt, "bridge message is not a JSON object"};
  }
  std::optional<std::int64_t> id;
  if (auto it = message.find("id"); it != message.end() && it->is_number_integer()) {
    id = it->get<std::int64_t>();
  } else if (it != message.end() && it->is_number_unsigned()) {
    id = static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  if (!id) return BadPageMessage{std::nullopt, "bridge message has no numeric `id`"};
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return BadPageMessage{id, "bridge message has no string `cmd`"};
  }
  PageCall call;
  call.id = *id;
  call.command = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return BadPageMessage{id, "invalid args for command `" + call.command +
                                    "`: the arguments must be a JSON object"};
    }
    call.args = std::move(*args);
  }
  if (!buffers.empty()) {
    call.attachments = std::make_shared<std::vector<std::string>>(std::move(buffers));
  }
  return call;
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string reply_script(std::int64_t id, const Result<Json>& result) {
  Json message = Json::object();
  message["id"] = id;
  message["ok"] = result.ok();
  if (result.ok()) {
    message["value"] = result.value();
  } else {
    message["error"] = result.error();
  }
  std::string script(kReceiver);
  script += '(';
  script += to_json_text(message);
  script += ");";
  return script;
}

std::string event_script(const std::string& event, const Json& payload) {
  Json message = Json::object();
  message["event"] = event;
  message["payload"] = payload;
  std::string script(kReceiver);
  script += '(';
  script += to_json_text(message);
  script += ");";
  return script;
}

}  // namespace quorv
