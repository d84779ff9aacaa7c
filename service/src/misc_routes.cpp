// Share platforms, usage events, link extraction and the update endpoint.
#include "context.hpp"
#include "envelope.hpp"

namespace quorv::service {
namespace {

// 64 KiB; the raw body size is checked before any JSON parsing, and a larger body gets a 413
// reply.
constexpr std::size_t kMaxEventBytes = 64u << 10;

}  // namespace

void register_misc_routes(httplib::Server& server, ServiceContext& ctx) {
  server.Get("/v11/public/share-platforms",
             [&ctx](const httplib::Request&, httplib::Response& res) {
               reply_ok(res, {{"platforms", ctx.share_platforms}});
             });

  server.Post("/v11/log", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > kMaxEventBytes) {
      reply_error(res, 413, "事件数据过大");
      return;
    }
    const auto body = read_json_object(req, res);
    if (!body) return;
    const auto event = string_field(*body, "event", res);
    if (!event) return;
    // size() counts bytes, so 64 is a byte limit, not a character limit, for non-ASCII names.
    if (event->empty() || event->size() > 64) {
      reply_error(res, 400, "参数错误：event 应为 1-64 个字符");
      return;
    }
    // A field is stored only when it is a JSON integer; a missing key, a string such as "7" or a
    // fraction becomes SQL NULL.
    auto number_or_null = [&](const char* key) -> SqlValue {
      const auto it = body->find(key);
      if (it == body->end() || !it->is_number_integer()) return nullptr;
      return it->get<std::int64_t>();
    };
    // A string session_id is cut to its first 64 bytes and any other type becomes NULL; the whole
    // body is kept as JSON text in the last column.
    const auto session = body->value("session_id", json());
    ctx.db.run(
        "INSERT INTO events(received_at, event, platform, user_id, session_id, body) "
        "VALUES(?,?,?,?,?,?)",
        {ctx.clock.now(), *event, number_or_null("platform"), number_or_null("user_id"),
         session.is_string() ? SqlValue(session.get<std::string>().substr(0, 64))
                             : SqlValue(nullptr),
         body->dump()});
    reply_ok(res, nullptr);
  });

  // Reading a share link needs no account: the program parses links before anyone signs in.
  server.Post("/v11/extract-url", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const auto body = read_json_object(req, res);
    if (!body) return;
    const auto url = string_field(*body, "url", res);
    if (!url) return;
    // The caller's address goes to extract along with the link.
    const ShareResult result = ctx.shares.extract(*url, req.remote_addr);
    if (!result.ok) {
      // A link that cannot be read is answered with HTTP status 200 and an error envelope carrying
      // result.message.
      reply_error(res, 200, result.message);
      return;
    }
    json segments = json::array();
    for (const auto& segment : result.segments) {
      segments.push_back({{"type", segment.type}, {"content", segment.content}});
    }
    reply_ok(res,
             {{"markdown", result.markdown},
              {"platform", result.platform},
              {"segments", std::move(segments)}},
             "解析成功");
  });

  // Each of the three path parts may hold any characters except '/', and they reach releases.check
  // as matches 1 to 3; a 204 answer is sent with no body.
  server.Get(R"(/api/desktop/update/([^/]+)/([^/]+)/([^/]+))", [&ctx](const httplib::Request& req,
                                                                      httplib::Response& res) {
    const auto answer = ctx.releases.check(req.matches[1], req.matches[2], req.matches[3]);
    res.status = answer.status;
    if (answer.status != 204) {
      res.set_content(answer.body.dump(), "application/json; charset=utf-8");
    }
  });
}

}  // namespace quorv::service
