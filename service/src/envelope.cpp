/*
 * Builds the JSON replies of the HTTP handlers and reads their request bodies, using cpp-httplib
 * and nlohmann::json. reply_ok and reply_error fill the same envelope shape. read_json_object and
 * string_field validate input and, on a fault, answer the request themselves through reply_error,
 * so a caller that gets nothing back only has to return. script_json and html_escape prepare text
 * for embedding in HTML pages.
 */
#include "envelope.hpp"

#include "request_limits.hpp"

namespace quorv::service {

void reply_ok(httplib::Response& res, json data, const std::string& message) {
  json body{{"success", true}, {"data", std::move(data)}};
  if (!message.empty()) body["message"] = message;
  res.status = 200;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void reply_error(httplib::Response& res, int status, const std::string& message,
                 std::optional<int> code) {
  // An error always carries null data; code appears only when given.
  json body{{"success", false}, {"data", nullptr}, {"message", message}};
  if (code) body["code"] = *code;
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

std::optional<json> read_json_object(const httplib::Request& req, httplib::Response& res) {
  // A deeply nested body costs the parser far more memory than its bytes.
  if (json_nests_deeper_than(req.body, kMaxJsonDepth)) {
    reply_error(res, 400, "请求格式错误：JSON 嵌套过深");
    return std::nullopt;
  }
  // With exceptions off, malformed input yields a discarded value instead of throwing.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    reply_error(res, 400, "请求格式错误：不是有效的 JSON");
    return std::nullopt;
  }
  if (!body.is_object()) {
    reply_error(res, 400, "请求格式错误：应为 JSON 对象");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> string_field(const json& body, const char* key, httplib::Response& res,
                                        bool required) {
  const auto it = body.find(key);
  // An absent key and a null value are treated alike; an optional field then reads as an empty
  // string, indistinguishable from a sent "".
  if (it == body.end() || it->is_null()) {
    if (!required) return std::string();
    reply_error(res, 400, std::string("参数错误：缺少 ") + key);
    return std::nullopt;
  }
  if (!it->is_string()) {
    reply_error(res, 400, std::string("参数错误：") + key + " 应为字符串");
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::string script_json(const json& value) {
  // Invalid UTF-8 is replaced rather than throwing, and non-ASCII text is kept as is.
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Quotes are escaped too, so the result also fits inside quoted attribute values.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace quorv::service
