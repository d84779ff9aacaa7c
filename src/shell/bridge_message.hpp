#pragma once
// The wire form of the bridge: reading a page's call and writing the host's answers and events.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "shell/args.hpp"
#include "shell/json.hpp"

namespace quorv {

struct PageCall {
  std::int64_t id = 0;
  std::string command;
  Json args = Json::object();
  ByteAttachments attachments;
};

// A message that could not be read. `id` is set when the message carried one, so the page can
// still be answered.
struct BadPageMessage {
  std::optional<std::int64_t> id;
  std::string error;
};

// Reads one page message. Byte buffers in the compact form are decoded straight out of the text
// before the JSON is parsed, so a large file crosses with one decoded copy and no copy of the text.
std::variant<PageCall, BadPageMessage> parse_page_message(std::string_view text);

struct LiftedBuffers {
  std::string text;  // the JSON text with each buffer replaced by its index; empty when none
  std::vector<std::string> buffers;
};

// Decodes each {"$bytes": "<base64>"} member of a JSON text, leaving {"$bytes": N} where N indexes
// the returned buffers. Members inside JSON strings are left alone; a malformed base64 run is left
// for the parser and fails there as a normal argument error.
LiftedBuffers lift_byte_buffers(std::string_view text);

std::string reply_script(std::int64_t id, const Result<Json>& result);
std::string event_script(const std::string& event, const Json& payload);

// JSON text safe for any input: invalid UTF-8 is replaced instead of throwing.
std::string to_json_text(const Json& value);

}  // namespace quorv
