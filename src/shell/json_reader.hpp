#pragma once
// Reading JSON that comes from outside (page messages, store files) without letting its shape hurt
// the host: nesting is bounded (copying, printing and comparing values recurse, so a value nested
// 100,000 deep would overflow the stack long after parsing), wide objects are built in linear time,
// and members repeated near the top are reported, for records that must refuse them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace quorv {

// Deep enough for every value the pages send (their deepest settings are four levels), shallow
// enough that recursion over a value stays far from the stack's end.
inline constexpr std::size_t kMaxJsonDepth = 128;

// A member name that appeared more than once in one object; the later value was kept. `path` names
// the object by the member names leading to it from the top ("args", "settings").
struct RepeatedMember {
  std::vector<std::string> path;
  std::string member;
  bool operator==(const RepeatedMember&) const = default;
};

struct JsonReadOptions {
  std::size_t max_depth = kMaxJsonDepth;
  // Repeated members are recorded in objects up to this depth (1: the top object only).
  std::size_t report_repeats_to_depth = 0;
  // Read a text whose only faults are in its strings with those characters replaced (below).
  bool repair_strings = true;
};

struct JsonReadFailure {
  enum class Kind { Syntax, TooDeep };
  Kind kind = Kind::Syntax;
  std::string message;  // the parser's own description, or the depth limit
};

struct JsonRead {
  Json value;
  std::vector<RepeatedMember> repeated;
};

// Parses `text` whole. Unless told otherwise, a text whose only fault is in its strings (an
// unpaired UTF-16 surrogate escape, which JSON.stringify writes for a lone surrogate, or bytes that
// are not UTF-8) is read with each such character replaced by U+FFFD.
std::variant<JsonRead, JsonReadFailure> read_json(std::string_view text,
                                                  const JsonReadOptions& options = {});

// The text with every unpaired surrogate escape and every malformed UTF-8 sequence replaced by
// U+FFFD, or nothing when there was none.
std::optional<std::string> repair_json_text(std::string_view text);

}  // namespace quorv
