#pragma once
// How large a request may be, by path, and how deeply its JSON may nest. Both are checked before
// anything is parsed: a body over its path's limit is refused from its Content-Length alone.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorv::service {

struct BodyLimit {
  std::size_t bytes = 0;
  const char* message = "";  // the 413 envelope's message
};

// The service origin's paths: small for sign-up, sign-in, tokens and usage events, the answer's
// limit for conversions, the upload limits for pictures and templates.
BodyLimit api_body_limit(std::string_view path);
// The file host takes no bodies worth speaking of.
BodyLimit file_host_body_limit(std::string_view path);

// Bodies of a path that only a signed-in user may use, when they are larger than what the
// connection layer reads ahead anyway: the credential is checked before such a body is read.
bool needs_user_before_body(std::string_view path);

inline constexpr std::size_t kMaxAnswerBytes = 2u << 20;
inline constexpr const char* kAnswerTooLongMessage = "内容过长（最多 2 MB），请分段转换";

// JSON nests at most this deep in any request; the program's deepest body nests 3 levels.
inline constexpr std::size_t kMaxJsonDepth = 32;
// True when `text` opens more than `max_depth` arrays and objects inside each other. Linear, and
// blind to everything but brackets and strings, so that it runs before the parser does.
bool json_nests_deeper_than(std::string_view text, std::size_t max_depth);

}  // namespace quorv::service
