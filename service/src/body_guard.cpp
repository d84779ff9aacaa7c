#include "body_guard.hpp"

#include "envelope.hpp"
#include "request_limits.hpp"

namespace quorv::service {

httplib::Server::HandlerWithResponse large_body_guard(ServiceContext& ctx, std::size_t read_ahead) {
  return [&ctx, read_ahead](const httplib::Request& req, httplib::Response& res) {
    using Answer = httplib::Server::HandlerResponse;
    const bool chunked =
        req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    const auto length = req.get_header_value<std::uint64_t>("Content-Length");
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
    return require_user(ctx, req, res) ? Answer::Unhandled : Answer::Handled;
  };
}

}  // namespace quorv::service
