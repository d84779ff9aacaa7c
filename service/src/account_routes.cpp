// The account record, user-name and picture changes, and the conversion records.
#include <charconv>
#include <ctime>
#include <fstream>

#include "context.hpp"
#include "envelope.hpp"
#include "image_sniff.hpp"
#include "username_rules.hpp"

namespace quorv::service {
namespace {

// Avatar pictures are capped at 2 MiB of raw upload.
constexpr std::size_t kMaxAvatarBytes = 2u * 1024 * 1024;

// Formats the stamp in the server's local time zone, using the thread-safe localtime_r.
std::string date_of(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return buffer;
}

// A positive integer query parameter; `fallback` when absent, nothing when malformed.
std::optional<std::int64_t> query_number(const httplib::Request& req, const char* key,
                                         std::int64_t fallback, std::int64_t max) {
  // An absent parameter returns the fallback without any range check.
  if (!req.has_param(key)) return fallback;
  const std::string text = req.get_param_value(key);
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value is refused if it has trailing text, is below 1 or is above max. For example, "12abc",
  // "0" and "+5" all give nothing, as does page_size=101.
  if (ec != std::errc() || ptr != text.data() + text.size() || value < 1 || value > max) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void register_account_routes(httplib::Server& server, ServiceContext& ctx) {
  server.Get("/v11/get-user-info", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const auto id = require_user(ctx, req, res);
    if (!id) return;
    const auto user = ctx.accounts.find(*id);
    // A valid token whose user no longer exists is answered 401, the same as an expired login.
    if (!user) {
      reply_error(res, 401, "账号不存在，请重新登录", 401);
      return;
    }
    const std::int64_t converted = ctx.conversions.converted_count(*id);
    // About twelve minutes of formatting saved per document, shown with one decimal.
    const double saved_hours = static_cast<double>(converted * 2) / 10.0;
    std::string avatar;
    // If the token has no URL, the avatar is sent as an empty string.
    if (!user->avatar_token.empty()) avatar = ctx.files.url_of(user->avatar_token).value_or("");
    reply_ok(res,
             {{"id", user->id},
              {"username", user->username},
              {"phone", user->phone},
              {"avatar", avatar},
              {"created_date", date_of(user->created_at)},
              {"account_view_data", {{"convertedCount", converted}, {"savedHours", saved_hours}}}});
  });

  server.Post("/v11/update-username", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const auto id = require_user(ctx, req, res);
    if (!id) return;
    const auto body = read_json_object(req, res);
    if (!body) return;
    const auto name = string_field(*body, "new_username", res);
    if (!name) return;
    // The trimmed name is what gets validated and stored, and it is also what the reply reports.
    const std::string refusal = ctx.accounts.rename(*id, trim_blanks(*name));
    if (!refusal.empty()) {
      // A refused name is answered with status 200, carrying the refusal message.
      reply_error(res, 200, refusal);
      return;
    }
    reply_ok(res, {{"username", trim_blanks(*name)}}, "用户名修改成功");
  });

  server.Post("/v11/upload-avatar", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const auto id = require_user(ctx, req, res);
    if (!id) return;
    // Only a multipart form with a file part named "avatar" is accepted.
    if (!req.is_multipart_form_data() || !req.has_file("avatar")) {
      reply_error(res, 400, "请求格式错误：需要名为 avatar 的图片文件");
      return;
    }
    const auto part = req.get_file_value("avatar");
    // The size is checked before the content is sniffed, so oversized uploads are never inspected.
    if (part.content.size() > kMaxAvatarBytes) {
      reply_error(res, 200, "图片大小不能超过2MB");
      return;
    }
    // The content decides, whatever name or type the client gave.
    const auto kind = sniff_image(part.content);
    if (!kind) {
      reply_error(res, 200, "请选择 JPG、PNG 或 GIF 图片");
      return;
    }
    // The slot is reserved first, the bytes are written, and only then is the slot committed. A
    // failed write discards the slot, so no partial file is ever committed.
    const FileSlot slot = ctx.files.reserve("avatar." + kind->extension);
    {
      // The inner scope closes the stream before commit, so the file is complete on disk when it
      // is registered.
      std::ofstream out(slot.path, std::ios::binary | std::ios::trunc);
      out.write(part.content.data(), static_cast<std::streamsize>(part.content.size()));
      if (!out) {
        ctx.files.discard(slot);
        reply_error(res, 500, "头像保存失败，请稍后重试");
        return;
      }
    }
    ctx.files.commit(slot, kind->mime, *id);
    // The replaced picture is gone, not merely unlinked from the account.
    if (const auto previous = ctx.accounts.set_avatar(*id, slot.token)) ctx.files.remove(*previous);
    reply_ok(res, {{"avatar", ctx.files.url(slot.token, slot.name)}}, "头像修改成功");
  });

  server.Get("/v11/my-convert-record", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const auto id = require_user(ctx, req, res);
    if (!id) return;
    // The page defaults to 1 (maximum 1,000,000) and the page size to 20 (range 1–100); either
    // malformed value gives a 400.
    const auto page = query_number(req, "page", 1, 1000000);
    const auto size = query_number(req, "page_size", 20, 100);
    if (!page || !size) {
      reply_error(res, 400, "参数错误：page 应为正整数，page_size 应在 1-100 之间");
      return;
    }
    reply_ok(res, ctx.conversions.records(*id, *page, *size));
  });
}

}  // namespace quorv::service
