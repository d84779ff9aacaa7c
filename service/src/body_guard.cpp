/*
 * Provides two checks on request heads before a large body is read. large_body_guard runs as an
 * httplib pre-routing handler: bodies small enough to be read ahead, and paths that need no user,
 * pass through. The template editor path needs a live editor session token; other guarded paths
 * need a live Bearer access token. body_sender makes the same decision for the connection gate,
 * naming the user or client address a body counts against, or the refusal text.
 */
#include "body_guard.hpp"

#include "envelope.hpp"
#include "request_limits.hpp"

namespace quorv::service {

httplib::Server::HandlerWithResponse large_body_guard(ServiceContext& ctx, std::size_t read_ahead) {
  return [&ctx, read_ahead](const httplib::Request& req, httplib::Response& res) {
    using Answer = httplib::Server::HandlerResponse;
    const bool chunked =
        req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    // Without a Content-Length header, httplib yields 0 here.
    const auto length = req.get_header_value<std::uint64_t>("Content-Length");
    // A chunked body has no declared size, so it is always checked. A non-chunked body within
    // read_ahead, or any path without a user requirement, is passed on unhandled.
    if ((!chunked && length <= read_ahead) || !needs_user_before_body(req.path)) {
      return Answer::Unhandled;
    }
    // The template editor's form carries its session token in a header too.
    if (req.path == "/user/profile/word-template") {
      if (ctx.tokens.user_of_editor_session(req.get_header_value("X-Editor-Token"))) {
        return Answer::Unhandled;
      }
      reply_error(res, 401, "编辑页面已过期，请关闭后重新打开", 401);
      return Answer::Handled;
    }
    // require_user writes the 401 answer itself when it finds no user.
    return require_user(ctx, req, res) ? Answer::Unhandled : Answer::Handled;
  };
}

std::function<BodySender(const BodyHead&)> body_sender(ServiceContext& ctx) {
  return [&ctx](const BodyHead& head) -> BodySender {
    // Paths without a user requirement are keyed by the client address.
    if (!needs_user_before_body(head.path)) return {"client " + std::string(head.client), {}};
    std::optional<std::int64_t> user;
    if (head.path == "/user/profile/word-template") {
      user = ctx.tokens.user_of_editor_session(head.editor_token);
      if (!user) return {{}, "编辑页面已过期，请关闭后重新打开"};
    } else {
      constexpr std::string_view kBearer = "Bearer ";
      if (head.authorization.starts_with(kBearer)) {
        user = ctx.tokens.user_of_access(head.authorization.substr(kBearer.size()));
      }
      // The refusal text matches require_user's: "please sign in" without a header, and "expired"
      // otherwise.
      if (!user) return {{}, head.authorization.empty() ? "请先登录" : "登录已过期，请重新登录"};
    }
    return {"user " + std::to_string(*user), {}};
  };
}

}  // namespace quorv::service
