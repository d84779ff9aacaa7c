#pragma once
// The wire form of the bridge: reading a page's call and writing the host's answers and events.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/args.hpp"

namespace quorv {

// Call ids are what a page's number can hold exactly: 1 ... 2^53 - 1.
inline constexpr std::int64_t kMaxCallId = (std::int64_t{1} << 53) - 1;

struct PageCall {
  std::int64_t id = 0;
  std::string command;
  Json args = Json::object();
  ByteAttachments attachments;
  ArgumentRepeats repeats;
};

// A message that could not be read. `id` is set when the message carried a readable one (even when
// the rest is not JSON), so the page can still be answered.
struct BadPageMessage {
  std::optional<std::int64_t> id;
  std::string error;
};

// The argument of a command that carries a byte buffer, if it has one.
using ByteArgumentOf = std::function<std::optional<std::string>(std::string_view command)>;

// Reads one page message. For the one argument that `byte_argument_of` names for the message's
// command, a buffer in the compact form is decoded straight out of the text before the JSON is
// parsed, so a large file crosses with one decoded copy and no copy of the text. Everywhere else
// {"$bytes": ...} is an ordinary value. Nesting is bounded (kMaxJsonDepth).
std::variant<PageCall, BadPageMessage> parse_page_message(
    std::string_view text, const ByteArgumentOf& byte_argument_of = {});

// The id of a message when one can be read from it, whether or not the rest is valid JSON.
std::optional<std::int64_t> page_message_id(std::string_view text);

std::string reply_script(std::int64_t id, const Result<Json>& result);
std::string event_script(const std::string& event, const Json& payload);

// JSON text safe for any input: invalid UTF-8 is replaced instead of throwing.
std::string to_json_text(const Json& value);

}  // namespace quorv
