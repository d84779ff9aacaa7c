#include "request_limits.hpp"

namespace quorv::service {

namespace {

constexpr std::size_t kSmallBody = 16u << 10;
constexpr std::size_t kMultipartOverhead = 64u << 10;
// JSON escapes can more than double an answer's bytes (line breaks, quotes, "\u" forms), so the
// body may be larger than the answer it carries; the answer itself is checked after parsing.
constexpr std::size_t kConversionBody = 4 * kMaxAnswerBytes;
// A 10 MB template travels as Base64 (4/3 of it) inside JSON.
constexpr std::size_t kTemplateUpload = 10u << 20;

}  // namespace

BodyLimit api_body_limit(std::string_view path) {
  if (path.starts_with("/v11/convert-to-")) return {kConversionBody, kAnswerTooLongMessage};
  if (path == "/v11/save-word-template") {
    return {kTemplateUpload / 3 * 4 + kMultipartOverhead, "上传的文档不能超过10MB"};
  }
  if (path == "/user/profile/word-template") {
    return {kTemplateUpload + kMultipartOverhead, "上传的文档不能超过10MB"};
  }
  if (path == "/v11/upload-avatar") return {(2u << 20) + kMultipartOverhead, "图片大小不能超过2MB"};
  if (path == "/v11/log") return {64u << 10, "事件数据过大"};
  return {kSmallBody, "请求内容过大"};
}

BodyLimit file_host_body_limit(std::string_view) { return {4u << 10, "请求内容过大"}; }

bool needs_user_before_body(std::string_view path) {
  return path.starts_with("/v11/convert-to-") || path == "/v11/save-word-template" ||
         path == "/v11/upload-avatar" || path == "/user/profile/word-template";
}

bool json_nests_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace quorv::service
