// The five conversion paths.
#include "connection_gate.hpp"
#include "context.hpp"
#include "envelope.hpp"

namespace quorv::service {
namespace {

// The cap on the answer text is 2 << 20 bytes (2 MB); a longer answer gets 413 here, before a
// conversion is started or any allowance is used.
constexpr std::size_t kMaxAnswerBytes = 2u << 20;

void convert(ServiceContext& ctx, const std::string& format, const httplib::Request& req,
             httplib::Response& res) {
  const auto user = require_user(ctx, req, res);
  if (!user) return;
  const auto body = read_json_object(req, res);
  if (!body) return;
  const auto answer = string_field(*body, "answer", res);
  if (!answer) return;
  if (answer->size() > kMaxAnswerBytes) {
    reply_error(res, 413, "内容过长（最多 2 MB），请分段转换");
    return;
  }
  const auto channel = string_field(*body, "channel", res, false);
  if (!channel) return;
  ConvertInput input;
  input.user_id = *user;
  input.format = format;
  input.answer = *answer;
  // An empty channel becomes "desktop"; a longer one keeps only its first 32 bytes.
  input.channel = channel->empty() ? "desktop" : channel->substr(0, 32);
  // Taken on the request thread, where it can tell whether the client has closed; the conversion
  // asks it while it waits for a worker and while it runs.
  input.client_gone = client_gone_check();
  // templateId may be absent or null (the default template), a string or an integer; any other
  // JSON type is refused with 400.
  if (const auto it = body->find("templateId"); it != body->end()) {
    if (!it->is_null() && !it->is_string() && !it->is_number_integer()) {
      reply_error(res, 400, "参数错误：templateId 应为模板编号");
      return;
    }
    input.template_id = *it;
  }
  const ConvertOutcome outcome = ctx.conversions.convert(input);
  if (!outcome.ok) {
    // A conversion that fails still answers HTTP 200; the reason travels in the envelope's message
    // and its optional code, such as 4003 when today's allowance is used up.
    reply_error(res, 200, outcome.message, outcome.code);
    return;
  }
  reply_ok(res, {{"url", outcome.url}}, outcome.message.empty() ? "转换成功" : outcome.message);
}

}  // namespace

void register_conversion_routes(httplib::Server& server, ServiceContext& ctx) {
  // Each format key gets its own path, e.g. "pdf" gives /v11/convert-to-pdf. The key is captured
  // by value, but ctx by reference, so the context must outlive the server's handlers.
  for (const char* format : {"word", "pdf", "image", "excel", "md"}) {
    const std::string key = format;
    server.Post("/v11/convert-to-" + key,
                [&ctx, key](const httplib::Request& req, httplib::Response& res) {
                  convert(ctx, key, req, res);
                });
  }
}

}  // namespace quorv::service
