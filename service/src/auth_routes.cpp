// Sign-up, sign-in, token refresh, one-time login tokens, and the embeddable sign-in page.
#include "context.hpp"
#include "envelope.hpp"

namespace quorv::service {

// The "Bearer " prefix must match exactly. Without a header the user is told to sign in, and with
// a dead token that the login expired; both answers are 401.
std::optional<std::int64_t> require_user(ServiceContext& ctx, const httplib::Request& req,
                                         httplib::Response& res) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (header.starts_with(kBearer)) {
    if (auto user = ctx.tokens.user_of_access(std::string_view(header).substr(kBearer.size()))) {
      return user;
    }
  }
  reply_error(res, 401, header.empty() ? "请先登录" : "登录已过期，请重新登录", 401);
  return std::nullopt;
}

namespace {

json pair_json(const TokenPair& pair) {
  return {{"access_token", pair.access_token},
          {"refresh_token", pair.refresh_token},
          {"token_type", "Bearer"},
          {"expires_in", pair.expires_in}};
}

// Sign-up and sign-in share the body {username, password, device_id?} and the answer.
void account_entry(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res,
                   bool create) {
  const auto body = read_json_object(req, res);
  if (!body) return;
  const auto username = string_field(*body, "username", res);
  if (!username) return;
  const auto password = string_field(*body, "password", res);
  if (!password) return;
  // device_id is read as an optional field, but an empty optional still ends the request, as it
  // does for the required fields.
  const auto device = string_field(*body, "device_id", res, false);
  if (!device) return;
  const AccountResult result = create ? ctx.accounts.sign_up(*username, *password, req.remote_addr)
                                      : ctx.accounts.sign_in(*username, *password, req.remote_addr);
  if (!result.user_id) {
    // Rate-limited refusals get 429; wrong credentials and other refusals get status 200, carrying
    // the message.
    reply_error(res, result.rate_limited ? 429 : 200, result.message);
    return;
  }
  const auto user = ctx.accounts.find(*result.user_id);
  // The device id is cut to 128 bytes before it is attached to the issued tokens.
  json data = pair_json(ctx.tokens.issue_pair(*result.user_id, device->substr(0, 128)));
  // The user is looked up again only for the name; if the lookup fails, the username is sent
  // empty.
  data["user"] = {{"id", *result.user_id}, {"username", user ? user->username : ""}};
  reply_ok(res, data, create ? "注册成功" : "登录成功");
}

}  // namespace

void register_auth_routes(httplib::Server& server, ServiceContext& ctx) {
  server.Post("/v11/register", [&ctx](const httplib::Request& req, httplib::Response& res) {
    account_entry(ctx, req, res, true);
  });
  server.Post("/v11/login", [&ctx](const httplib::Request& req, httplib::Response& res) {
    account_entry(ctx, req, res, false);
  });

  server.Post("/v11/refresh-token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const auto body = read_json_object(req, res);
    if (!body) return;
    std::string refresh;
    // Accepts either spelling of the key, and the first non-null one wins. If neither is present,
    // an empty string is passed on to rotate.
    for (const char* key : {"refreshToken", "refresh_token"}) {
      const auto it = body->find(key);
      if (it != body->end() && !it->is_null()) {
        if (!it->is_string()) {
          reply_error(res, 400, std::string("参数错误：") + key + " 应为字符串");
          return;
        }
        refresh = it->get<std::string>();
        break;
      }
    }
    // Rotation gives a new pair for a live refresh token. When it fails, the answer is 401, like
    // an expired access token.
    const auto pair = ctx.tokens.rotate(refresh);
    if (!pair) {
      reply_error(res, 401, "登录已过期，请重新登录", 401);
      return;
    }
    reply_ok(res, pair_json(*pair));
  });

  server.Post("/v11/get-login-token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const auto user = require_user(ctx, req, res);
    if (!user) return;
    reply_ok(res, {{"login_token", ctx.tokens.issue_login_token(*user)},
                   {"expires_in", ctx.options.login_token_ttl}});
  });

  server.Get("/user/index/login-panel-simple",
             [&ctx](const httplib::Request& req, httplib::Response& res) {
               // A missing device_id yields an empty string; any value is cut to 128 bytes, as in
               // sign-in.
               const std::string device = req.get_param_value("device_id").substr(0, 128);
               send_page(res, render_login_page(ctx.options, device), ctx.options.page_origins);
             });
}

}  // namespace quorv::service
