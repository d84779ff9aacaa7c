// Template list and deletion, the JSON save API, and the embeddable template editor.
#include <charconv>

#include "context.hpp"
#include "crypto.hpp"
#include "envelope.hpp"
#include "username_rules.hpp"

namespace quorv::service {
namespace {

// 10u << 20 is 10,485,760 bytes, the same 10 MB the editor checks in the browser as 10 * 1024 *
// 1024. On the JSON route the limit applies to the decoded bytes, not the Base64 text.
constexpr std::size_t kMaxTemplateUpload = 10u << 20;

// Accepts only a whole decimal number of at least 1. "12" gives 12. "12a" gives nothing because
// ptr stops short, "0" and "-3" because they fall below 1, and "+5" or a value past the int64
// range because from_chars fails.
std::optional<std::int64_t> parse_id(const std::string& text) {
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < 1) {
    return std::nullopt;
  }
  return value;
}

// Takes the id as a JSON integer or a string of digits, so 7 and "7" are the same. Zero,
// negatives, floats, booleans and null give nothing.
std::optional<std::int64_t> json_id(const json& value) {
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    return v > 0 ? std::optional(v) : std::nullopt;
  }
  if (value.is_string()) return parse_id(value.get<std::string>());
  return std::nullopt;
}

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "周报" is 6 bytes but 2
// characters. The bytes are not otherwise checked.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The refusal for a template title, or nothing.
std::optional<std::string> title_problem(const std::string& title) {
  if (title.empty()) return "请填写模板名称";
  // The limit of 30 characters matches the editor's maxlength on the title field.
  if (code_points(title) > 30) return "模板名称不能超过30个字符";
  // Bytes below 0x20 are the C0 controls, tab and newline included. Every byte of a multi-byte
  // character is 0x80 or above, so those pass.
  for (unsigned char c : title) {
    if (c < 0x20) return "模板名称包含无效字符";
  }
  return std::nullopt;
}

void answer_saved(httplib::Response& res, const Templates::Saved& saved) {
  // A refused save is still answered with status 200, carrying the message the store gave.
  if (!saved.id) {
    reply_error(res, 200, saved.message);
    return;
  }
  reply_ok(res, {{"id", *saved.id}}, "模板已保存");
}

// Lists each official template as {id, name, style}, the shape the editor's preset list and
// applyStyle read.
json presets(const Templates& templates) {
  json list = json::array();
  for (const auto& t : templates.official()) {
    list.push_back({{"id", t.id}, {"name", t.name}, {"style", style_to_json(t.style)}});
  }
  return list;
}

}  // namespace

void register_template_routes(httplib::Server& server, ServiceContext& ctx) {
  server.Get("/v11/get-word-templates",
             [&ctx](const httplib::Request& req, httplib::Response& res) {
               const auto user = require_user(ctx, req, res);
               if (!user) return;
               reply_ok(res, ctx.templates.list(*user));
             });

  server.Post("/v11/delete-word-template",
              [&ctx](const httplib::Request& req, httplib::Response& res) {
                const auto user = require_user(ctx, req, res);
                if (!user) return;
                const auto body = read_json_object(req, res);
                if (!body) return;
                // template_id may be a number or a string of digits. A missing key becomes null
                // and is refused here.
                const auto id = json_id(body->value("template_id", json()));
                if (!id) {
                  reply_error(res, 400, "参数错误：template_id 应为用户模板编号");
                  return;
                }
                // A template that does not exist and one owned by another user get the same
                // answer.
                if (!ctx.templates.remove(*user, *id)) {
                  reply_error(res, 200, "模板不存在或无权删除");
                  return;
                }
                reply_ok(res, nullptr, "模板已删除");
              });

  // For scripts and tests: {id?, title, style?, docx_base64?} with the access token.
  server.Post("/v11/save-word-template",
              [&ctx](const httplib::Request& req, httplib::Response& res) {
                // Checks run in order: access token, JSON body, title, id, style, then the upload.
                // The first failure answers the request.
                const auto user = require_user(ctx, req, res);
                if (!user) return;
                const auto body = read_json_object(req, res);
                if (!body) return;
                SaveTemplate request;
                const auto title = string_field(*body, "title", res);
                if (!title) return;
                request.title = trim_blanks(*title);
                if (auto problem = title_problem(request.title)) {
                  reply_error(res, 200, *problem);
                  return;
                }
                // A missing or null id leaves request.id unset; any other value must be a valid
                // id.
                if (body->contains("id") && !(*body)["id"].is_null()) {
                  request.id = json_id((*body)["id"]);
                  if (!request.id) {
                    reply_error(res, 400, "参数错误：id 应为用户模板编号");
                    return;
                  }
                }
                std::string error;
                // With no style key an empty object is passed, so style_from_json sees no fields
                // at all.
                const auto style = style_from_json(body->value("style", json::object()), error);
                if (!style) {
                  reply_error(res, 200, error);
                  return;
                }
                request.style = *style;
                const auto docx = string_field(*body, "docx_base64", res, false);
                if (!docx) return;
                // An empty docx_base64 means no upload.
                if (!docx->empty()) {
                  std::vector<std::uint8_t> bytes;
                  if (!base64_decode(*docx, bytes)) {
                    reply_error(res, 400, "参数错误：docx_base64 不是有效的 Base64");
                    return;
                  }
                  // The limit is checked only after the whole string has been decoded.
                  if (bytes.size() > kMaxTemplateUpload) {
                    reply_error(res, 200, "上传的文档不能超过10MB");
                    return;
                  }
                  request.upload = std::string(bytes.begin(), bytes.end());
                }
                answer_saved(res, ctx.templates.save(*user, request));
              });

  server.Get("/user/profile/set-word-template-simple", [&ctx](const httplib::Request& req,
                                                              httplib::Response& res) {
    // The response carries a fresh editor session, so no cache may store it.
    res.set_header("Cache-Control", "no-store");
    // A missing login_token parameter reaches consume_login_token as an empty string.
    const auto user = ctx.tokens.consume_login_token(req.get_param_value("login_token"));
    if (!user) {
      res.status = 401;
      res.set_content(render_page_error("登录状态已失效，请重新登录后再试。"),
                      "text/html; charset=utf-8");
      return;
    }
    // Without an id, the editor opens on an untitled template with the default style and no
    // upload.
    json current = {{"id", nullptr},
                    {"title", ""},
                    {"has_upload", false},
                    {"style", style_to_json(TemplateStyle{})}};
    if (req.has_param("id")) {
      const auto id = parse_id(req.get_param_value("id"));
      // A malformed id and a template this user cannot get both end in the same 404 page.
      const auto existing = id ? ctx.templates.get(*user, *id) : std::nullopt;
      if (!existing) {
        res.status = 404;
        res.set_content(render_page_error("模板不存在或无权编辑。"), "text/html; charset=utf-8");
        return;
      }
      current = {{"id", existing->id},
                 {"title", existing->title},
                 {"has_upload", existing->has_upload},
                 {"style", style_to_json(existing->style)}};
    }
    // The session takes over from the login token. The page sends it with each save, and the form
    // route below finds the user by it.
    const std::string session = ctx.tokens.issue_editor_session(*user);
    send_page(res, render_template_editor(ctx.options, session, current, presets(ctx.templates)),
              ctx.options.page_origins);
  });

  // The editor's form: multipart with editor_token, id?, title, the style fields, docx?,
  // drop_upload?.
  server.Post("/user/profile/word-template",
              [&ctx](const httplib::Request& req, httplib::Response& res) {
                // The editor sends FormData, which the browser encodes as multipart.
                if (!req.is_multipart_form_data()) {
                  reply_error(res, 400, "请求格式错误：需要表单数据");
                  return;
                }
                // Reads a form part's text. A missing part and an empty one both give an empty
                // string.
                auto field = [&](const char* key) {
                  return req.has_file(key) ? req.get_file_value(key).content : std::string();
                };
                const auto user = ctx.tokens.user_of_editor_session(field("editor_token"));
                if (!user) {
                  reply_error(res, 401, "编辑页面已过期，请关闭后重新打开", 401);
                  return;
                }
                SaveTemplate request;
                request.title = trim_blanks(field("title"));
                if (auto problem = title_problem(request.title)) {
                  reply_error(res, 200, *problem);
                  return;
                }
                // An empty or absent id part leaves request.id unset, like a null id on the JSON
                // route.
                if (!field("id").empty()) {
                  request.id = parse_id(field("id"));
                  if (!request.id) {
                    reply_error(res, 400, "参数错误：id 应为用户模板编号");
                    return;
                  }
                }
                // Only non-empty fields are copied, and as strings, so style_from_json receives
                // "10.5" rather than 10.5. code_font is accepted here even though the editor has
                // no field for it.
                json style_fields = json::object();
                for (const char* key :
                     {"body_font", "east_asian_font", "heading_font", "heading_east_asian_font",
                      "code_font", "body_size", "heading_size", "heading_color", "line_spacing",
                      "paragraph_spacing", "table_header_fill"}) {
                  if (req.has_file(key) && !field(key).empty()) style_fields[key] = field(key);
                }
                std::string error;
                const auto style = style_from_json(style_fields, error);
                if (!style) {
                  reply_error(res, 200, error);
                  return;
                }
                request.style = *style;
                // Only the exact value "1", which the editor sets when its checkbox is ticked,
                // sets drop_upload.
                request.drop_upload = field("drop_upload") == "1";
                if (req.has_file("docx")) {
                  const auto part = req.get_file_value("docx");
                  // An empty file part counts as no upload.
                  if (!part.content.empty()) {
                    if (part.content.size() > kMaxTemplateUpload) {
                      reply_error(res, 200, "上传的文档不能超过10MB");
                      return;
                    }
                    request.upload = part.content;
                  }
                }
                answer_saved(res, ctx.templates.save(*user, request));
              });
}

}  // namespace quorv::service
