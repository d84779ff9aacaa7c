#include "shell/http_facility.hpp"

#include <gtest/gtest.h>
#include "loopback_httplib.hpp"

#if QUORV_TEST_GZIP
#include <zlib.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "facility_test_support.hpp"
#include "shell/bytes.hpp"

namespace quorv {
namespace {

using testing::call;
using testing::start_call;
using testing::wait_answer;

// A real HTTP server on the loopback interface, on a free port, counting the requests it gets.
class LoopbackServer {
 public:
  LoopbackServer() {
    // Counts the request and then returns Unhandled, so routing carries on to the registered
    // handlers.
    server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++hits;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding to port 0 lets the system choose a free port, which is kept for origin().
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only reaches a server that is already running.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Releasing first lets any handler parked in hold() return instead of running out its wait while
  // the server shuts down.
  ~LoopbackServer() {
    release();
    server.stop();
    thread.join();
  }
  std::string origin(const char* host = "127.0.0.1") const {
    return std::string("http://") + host + ":" + std::to_string(port);
  }
  // Handlers that hold a request until the test lets it go (or a few seconds pass).
  void hold(std::chrono::seconds at_most = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    ++held;
    arrived.notify_all();
    gate.wait_for(lock, at_most, [this] { return released; });
  }
  // False if fewer than count handlers reached hold() within ten seconds.
  bool wait_until_held(int count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return held >= count; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    gate.notify_all();
  }

  httplib::Server server;
  int port = 0;
  // Atomic because server threads increment it while the test thread reads it.
  std::atomic<int> hits{0};

 private:
  std::thread thread;
  std::mutex mutex;
  std::condition_variable gate;
  std::condition_variable arrived;
  int held = 0;
  bool released = false;
};

// Every byte value 0 to 255 once, so any text conversion of the body would change it.
std::string all_bytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

std::string header_of(const Json& answer, const std::string& name) {
  for (const auto& pair : answer["headers"]) {
    if (pair[0] == name) return pair[1].get<std::string>();
  }
  return "<none>";
}

// A header list as the page sends it: [[name, value], ...].
Json header_list(const std::vector<std::pair<std::string, std::string>>& headers) {
  Json list = Json::array();
  for (const auto& [name, value] : headers) list.push_back(Json::array({name, value}));
  return list;
}

std::string body_of(const Json& answer) { return bytes_from_json(answer["body"]).value(); }

class HttpFacilityTest : public ::testing::Test {
 protected:
  // The servers are declared before http, so both are running and have ports by the time this
  // initializer reads server.origin(); in reverse order, http is destroyed before the servers
  // stop.
  explicit HttpFacilityTest(std::size_t workers = HttpFacility::kDefaultWorkers)
      : http(UrlScope({server.origin(), server.origin("localhost")}, true), workers) {
    register_http_commands(commands, http);
    server.server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
      res.status = 201;
      res.set_header("X-Trace", "abc 123");
      res.set_content(all_bytes(), "application/octet-stream");
    });
    // Echoes the method, two request headers and the body, so a test sees exactly what arrived; an
    // absent header leaves an empty field between spaces.
    server.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.get_header_value("Content-Type") + " " +
                          req.get_header_value("X-Client") + " " + req.body,
                      "text/plain");
    });
    server.server.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.body, "text/plain");
    });
    // The GET echo shows the Authorization header, so redirect tests can tell whether credentials
    // came along.
    server.server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(
          req.method + " auth=" + req.get_header_value("Authorization") + " " + req.body,
          "text/plain");
    });
    server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such thing", "text/plain");
    });
    // Parks the request on the server's gate; the tests use this to keep a request in flight.
    server.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      server.hold();
      res.set_content("late", "text/plain");
    });
    // Redirects to itself without end.
    server.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/loop");
    });
    other.server.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("should never be reached", "text/plain");
    });
  }

  // A minimal valid call; tests overwrite single members to build their cases.
  Json fetch_args(const std::string& url, int id = 1) {
    return {{"requestId", id},
            {"method", "GET"},
            {"url", url},
            {"headers", Json::array()},
            {"body", nullptr}};
  }

  LoopbackServer server;
  LoopbackServer other;  // not on the scope
  HttpFacility http;
  CommandRegistry commands{PermissionSet::built_in()};
};

// The member order of the answer is part of the expected result, and statusText is the reason
// phrase for the status, here "Created" for 201.
TEST_F(HttpFacilityTest, AnswersStatusHeadersAndBinaryBody) {
  auto answer =
      call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/bytes"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json& value = answer.value();
  std::vector<std::string> keys;
  for (const auto& item : value.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "statusText", "url", "headers", "body"}));
  EXPECT_EQ(value["status"], 201);
  EXPECT_EQ(value["statusText"], "Created");
  EXPECT_EQ(value["url"], server.origin() + "/bytes");
  EXPECT_EQ(header_of(value, "x-trace"), "abc 123");
  EXPECT_EQ(header_of(value, "content-type"), "application/octet-stream");
  ASSERT_TRUE(is_compact_bytes(value["body"]));
  EXPECT_EQ(body_of(value), all_bytes());
}

// A 4xx status still comes back as a successful answer carrying the status and the body.
TEST_F(HttpFacilityTest, ErrorStatusesAreAnswersNotFailures) {
  auto answer =
      call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/missing"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value()["status"], 404);
  EXPECT_EQ(body_of(answer.value()), "no such thing");
}

// The body may be a string, compact bytes (here with a NUL and 0xff) or a list of numbers 0-255;
// [104, 105] reaches the server as "hi". The PUT handler echoes only the method and the body.
TEST_F(HttpFacilityTest, SendsMethodHeadersAndBodiesAsTextOrBytes) {
  struct Case {
    const char* method;
    Json body;
    std::string expected;
  };
  const Case cases[] = {
      {"POST", "{\"a\":1}", "POST application/json client-7 {\"a\":1}"},
      {"POST", bytes_to_json(std::string("\x00\xff\x10", 3)),
       "POST application/json client-7 " + std::string("\x00\xff\x10", 3)},
      {"POST", Json::array({104, 105}), "POST application/json client-7 hi"},
      {"PUT", "replace", "PUT replace"},
  };
  for (const auto& c : cases) {
    Json args = fetch_args(server.origin() + "/echo");
    args["method"] = c.method;
    args["headers"] = header_list({{"Content-Type", "application/json"}, {"X-Client", "client-7"}});
    args["body"] = c.body;
    auto answer = call(commands, "convert-panel", "http.fetch", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(body_of(answer.value()), c.expected) << c.method << " " << c.body.dump();
  }
}

// 301, 302 and 303 turn the POST into a GET and drop the body, so /echo sees an empty body; 307
// and 308 keep the method and body. The double space in those answers is the empty X-Client
// header. Authorization survives in every case because the redirect stays on the same origin.
TEST_F(HttpFacilityTest, FollowsRedirectsOnlyWithinTheScope) {
  server.server.Post("/moved", [this](const httplib::Request& req, httplib::Response& res) {
    const auto code = std::stoi(req.get_param_value("code"));
    const auto to = req.get_param_value("to");
    res.set_redirect(to == "other" ? other.origin() + "/" : "/echo", code);
  });
  struct Case {
    int code;
    std::string answer;  // what /echo saw: the method and the body after the redirect
  };
  const Case cases[] = {{301, "GET auth=secret "},
                        {302, "GET auth=secret "},
                        {303, "GET auth=secret "},
                        {307, "POST application/json  payload"},
                        {308, "POST application/json  payload"}};
  for (const auto& c : cases) {
    // Without a `to` parameter the handler redirects to /echo on the same server.
    Json args = fetch_args(server.origin() + "/moved?code=" + std::to_string(c.code));
    args["method"] = "POST";
    args["headers"] =
        header_list({{"Content-Type", "application/json"}, {"Authorization", "secret"}});
    args["body"] = "payload";
    auto answer = call(commands, "convert-panel", "http.fetch", args);
    ASSERT_TRUE(answer.ok()) << c.code << ": " << answer.error();
    EXPECT_EQ(answer.value()["url"], server.origin() + "/echo") << c.code;
    EXPECT_EQ(body_of(answer.value()), c.answer) << c.code;
  }

  // A redirect out of the scope is refused before the other server is ever contacted.
  Json away = fetch_args(server.origin() + "/moved?code=302&to=other");
  away["method"] = "POST";
  auto refused = call(commands, "convert-panel", "http.fetch", away);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "url not allowed on the configured scope: " + other.origin() + "/");
  // The other server's counter proves the scope check ran before any connection to it.
  EXPECT_EQ(other.hits, 0);
}

TEST_F(HttpFacilityTest, CredentialsDoNotFollowARedirectToAnotherOrigin) {
  server.server.Get("/hop", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to") + "/echo");
  });
  struct Case {
    std::string to;
    std::string seen;
  };
  const Case cases[] = {{server.origin(), "GET auth=secret "},
                        {server.origin("localhost"), "GET auth= "}};
  for (const auto& c : cases) {
    Json args = fetch_args(server.origin() + "/hop?to=" + c.to);
    args["headers"] = header_list({{"Authorization", "secret"}});
    auto answer = call(commands, "convert-panel", "http.fetch", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(body_of(answer.value()), c.seen) << c.to;
  }
}

// Across origins only Accept, Accept-Language, Content-Language and Range are kept, while a
// same-origin hop keeps every header the page set; the cookie is sent as "cookie" and looked up as
// "Cookie".
TEST_F(HttpFacilityTest, OnlyHarmlessHeadersFollowARedirectToAnotherOrigin) {
  server.server.Get("/hop", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to") + "/seen");
  });
  // What arrived, of the headers the page set.
  server.server.Get("/seen", [](const httplib::Request& req, httplib::Response& res) {
    std::string seen;
    for (const char* name :
         {"Authorization", "Cookie", "X-Api-Key", "Proxy-Authorization", "X-Session", "Accept",
          "Accept-Language", "Content-Language", "Range"}) {
      if (req.has_header(name)) seen += std::string(name) + ";";
    }
    res.set_content(seen, "text/plain");
  });
  const auto sent = header_list({{"Authorization", "Bearer t"},
                                 {"cookie", "sid=1"},
                                 {"X-Api-Key", "k"},
                                 {"Proxy-Authorization", "Basic p"},
                                 {"X-Session", "s"},
                                 {"Accept", "application/json"},
                                 {"Accept-Language", "zh-CN"},
                                 {"Content-Language", "zh"},
                                 {"Range", "bytes=0-"}});
  struct Case {
    std::string to;
    std::string seen;
  };
  const Case cases[] = {
      {server.origin(),
       "Authorization;Cookie;X-Api-Key;Proxy-Authorization;X-Session;Accept;Accept-Language;"
       "Content-Language;Range;"},
      {server.origin("localhost"), "Accept;Accept-Language;Content-Language;Range;"}};
  for (const auto& c : cases) {
    Json args = fetch_args(server.origin() + "/hop?to=" + c.to);
    args["headers"] = sent;
    auto answer = call(commands, "convert-panel", "http.fetch", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(body_of(answer.value()), c.seen) << c.to;
  }
}

// Host is refused in any letter case, before any request goes out.
TEST_F(HttpFacilityTest, APageCannotSetTheHostHeader) {
  for (const char* name : {"Host", "host", "HOST"}) {
    Json args = fetch_args(server.origin() + "/echo");
    args["headers"] = header_list({{name, "service.example"}});
    auto answer = call(commands, "convert-panel", "http.fetch", args);
    ASSERT_FALSE(answer.ok()) << name;
    EXPECT_EQ(answer.error(),
              "invalid args `headers` for command `http.fetch`: the Host header "
              "is set by the host, not by pages");
  }
  EXPECT_EQ(server.hits, 0);
}

// 20 << 20 is 20,971,520 letters, so the address is well over 65536 bytes; the length check comes
// before the scope check, and the error reports the full size in bytes.
TEST_F(HttpFacilityTest, AHugeAddressIsTooLongRatherThanNotAllowed) {
  const std::string url = server.origin() + "/echo?q=" + std::string(20 << 20, 'a');
  auto answer = call(commands, "convert-panel", "http.fetch", fetch_args(url));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(),
            "url too long: " + std::to_string(url.size()) + " bytes, at most 65536");
  EXPECT_EQ(server.hits, 0);
}

// The first request plus kMaxRedirects followed hops all reach the server; the next redirect is
// refused instead of being followed.
TEST_F(HttpFacilityTest, GivesUpAfterAHandfulOfRedirects) {
  auto answer =
      call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/loop"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "too many redirects");
  EXPECT_EQ(server.hits, HttpFacility::kMaxRedirects + 1);
}

// Refused in turn: the other origin, a different scheme on the other port, and an address with
// userinfo before the @ whose host part names the allowed server; neither server is contacted.
TEST_F(HttpFacilityTest, ARefusedAddressIsNeverConnected) {
  const std::string urls[] = {other.origin() + "/",
                              "https://127.0.0.1:" + std::to_string(other.port) + "/",
                              "http://127.0.0.1:" + std::to_string(other.port) +
                                  "@127.0.0.1:" + std::to_string(server.port) + "/bytes"};
  for (const auto& url : urls) {
    auto answer = call(commands, "convert-panel", "http.fetch", fetch_args(url));
    ASSERT_FALSE(answer.ok()) << url;
    EXPECT_EQ(answer.error(), "url not allowed on the configured scope: " + url);
  }
  EXPECT_EQ(other.hits, 0);
  EXPECT_EQ(server.hits, 0);
}

// The 200 ms limit runs out while /slow is parked; the fixture's destructor releases the handler
// later.
TEST_F(HttpFacilityTest, TimesOut) {
  Json args = fetch_args(server.origin() + "/slow");
  args["timeoutMs"] = 200;
  auto answer = call(commands, "convert-panel", "http.fetch", args);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "request timed out");
}

// Request ids are kept per window, so cancelling 7 for convert-panel leaves float-notify's request
// 7 running.
TEST_F(HttpFacilityTest, CancelStopsTheRequestOfThatWindowOnly) {
  auto pending =
      start_call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/slow", 7));
  auto other_window =
      start_call(commands, "float-notify", "http.fetch", fetch_args(server.origin() + "/slow", 7));
  // Waiting until both requests are parked at the server makes the cancel hit a request already in
  // flight.
  ASSERT_TRUE(server.wait_until_held(2));

  // The same id from the other window names another request.
  auto cancelled = call(commands, "convert-panel", "http.fetch_cancel", {{"requestId", 7}});
  ASSERT_TRUE(cancelled.ok());
  // A cancel answers null; the cancelled fetch answers its own error.
  EXPECT_TRUE(cancelled.value().is_null());
  auto answer = wait_answer(pending);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "request cancelled");

  server.release();
  auto untouched = wait_answer(other_window);
  ASSERT_TRUE(untouched.ok()) << untouched.error();
  EXPECT_EQ(body_of(untouched.value()), "late");
  // Cancelling a request that has already answered does nothing.
  EXPECT_TRUE(call(commands, "float-notify", "http.fetch_cancel", {{"requestId", 7}}).ok());
}

// A second request reusing an id that is still in flight in the same window is refused before
// anything is sent.
TEST_F(HttpFacilityTest, AnIdAlreadyInFlightIsRefused) {
  auto first =
      start_call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/slow", 5));
  ASSERT_TRUE(server.wait_until_held(1));
  auto second =
      call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/bytes", 5));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "request id 5 is already in use");
  server.release();
  EXPECT_TRUE(wait_answer(first).ok());
}

// Each bad call fails with the key it names and a fixed reason, and the hit counter shows that
// none reached the server. A method or header value with CR LF is refused, as are a string for
// headers, a bare number for the body, a negative timeout and a window without the permission.
TEST_F(HttpFacilityTest, BadCallsNameTheKeyAndNothingIsSent) {
  struct Case {
    const char* window;
    Json args;
    const char* error;
  };
  const std::string url = server.origin() + "/echo";
  const Case cases[] = {
      {"convert-panel",
       {{"requestId", 1}, {"method", "GET"}},
       "invalid args `url` for command `http.fetch`: command http.fetch missing required key url"},
      {"convert-panel",
       {{"method", "GET"}, {"url", url}},
       "invalid args `requestId` for command `http.fetch`: command http.fetch missing required key "
       "requestId"},
      {"convert-panel",
       {{"requestId", 1}, {"method", "GET\r\nX-Evil: 1"}, {"url", url}},
       "invalid args `method` for command `http.fetch`: \"GET\r\nX-Evil: 1\" is not an HTTP "
       "method"},
      {"convert-panel",
       {{"requestId", 1},
        {"method", "GET"},
        {"url", url},
        {"headers", header_list({{"X-Client", "a\r\nX-Evil: 1"}})}},
       "invalid args `headers` for command `http.fetch`: the value of header \"X-Client\" contains "
       "a line break or NUL"},
      {"convert-panel",
       {{"requestId", 1}, {"method", "GET"}, {"url", url}, {"headers", "X: 1"}},
       "invalid args `headers` for command `http.fetch`: invalid type: string \"X: 1\", expected a "
       "sequence of [name, value] pairs"},
      {"convert-panel",
       {{"requestId", 1}, {"method", "POST"}, {"url", url}, {"body", 5}},
       "invalid args `body` for command `http.fetch`: expected a list of numbers 0-255 or "
       "{\"$bytes\": base64}"},
      {"convert-panel",
       {{"requestId", 1}, {"method", "GET"}, {"url", url}, {"timeoutMs", -1}},
       "invalid args `timeoutMs` for command `http.fetch`: invalid type: integer `-1`, expected a "
       "number of milliseconds >= 0"},
      {"intruder",
       {{"requestId", 1}, {"method", "GET"}, {"url", url}},
       "http.fetch not allowed. Permissions associated with this command: none"},
  };
  for (const auto& c : cases) {
    auto answer = call(commands, c.window, "http.fetch", c.args);
    ASSERT_FALSE(answer.ok()) << c.args.dump();
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(server.hits, 0);
}

// perform blocks and answers a response record with the status and the raw body, and it applies
// the same scope as the fetch command.
TEST_F(HttpFacilityTest, BlockingPerformUsesTheSameScope) {
  HttpRequest request;
  request.url = server.origin() + "/bytes";
  auto answer = http.perform(request);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 201);
  EXPECT_EQ(answer.value().body, all_bytes());

  request.url = other.origin() + "/";
  auto refused = http.perform(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), url_not_allowed_text(request.url));
  EXPECT_EQ(other.hits, 0);
}

TEST_F(HttpFacilityTest, ANetworkFailureIsAnErrorText) {
  // The port of a server that has stopped: nothing listens there any more.
  int closed_port = 0;
  {
    LoopbackServer gone;
    closed_port = gone.port;
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port);
  // The scope admits the closed origin, so the failure comes from the network and not from the
  // scope check.
  HttpFacility facility(UrlScope({origin}, true));
  HttpRequest request;
  request.url = origin + "/";
  auto answer = facility.perform(request);
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("http request failed: ")) << answer.error();
}

// A body one byte over kMaxBodyBytes is refused both when its size is announced up front and when
// it arrives in chunks without one.
TEST_F(HttpFacilityTest, BodiesAreCapped) {
  const std::size_t limit = HttpFacility::kMaxBodyBytes;
  const std::string over(limit + 1, 'a');
  server.server.Get("/announced", [&over](const httplib::Request&, httplib::Response& res) {
    res.set_content(over, "application/octet-stream");
  });
  server.server.Get("/chunked", [&over](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [&over](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= over.size()) {
            sink.done();
            return true;
          }
          // Pieces of at most 1 << 20 = 1,048,576 bytes, so the oversize body arrives across many
          // chunks.
          const std::size_t piece = std::min<std::size_t>(1 << 20, over.size() - offset);
          return sink.write(over.data() + offset, piece);
        });
  });
  for (const char* path : {"/announced", "/chunked"}) {
    auto answer = call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + path));
    ASSERT_FALSE(answer.ok()) << path;
    EXPECT_EQ(answer.error(), "http request failed: the response body is larger than 32 MB")
        << path;
  }
}

#if QUORV_TEST_GZIP
// `plain` compressed in the gzip format, as a server sends "Content-Encoding: gzip".
std::string gzip(const std::string& plain) {
  // A window-bits value of 15 + 16 makes zlib write the gzip wrapper rather than the zlib one.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound gives room for the whole output, so one deflate call with Z_FINISH completes the
  // stream, and the string is then cut to total_out.
  std::string packed(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

// The compressed body is under one percent of the limit yet inflates to one byte past it and is
// refused, while a body of exactly the limit inflates and is answered whole, so the cap includes
// the limit itself.
TEST_F(HttpFacilityTest, WhatBodiesInflateToIsCapped) {
  const std::size_t limit = HttpFacility::kMaxBodyBytes;
  const std::string bomb = gzip(std::string(limit + 1, 'a'));
  ASSERT_LT(bomb.size(), limit / 100);
  server.server.Get("/bomb", [&bomb](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/json");
  });
  const std::string at_limit(limit, 'b');
  server.server.Get("/at-limit", [&at_limit](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzip(at_limit), "text/plain");
  });
  auto answer =
      call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/bomb"));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "http request failed: the response body is larger than 32 MB");
  auto whole =
      call(commands, "convert-panel", "http.fetch", fetch_args(server.origin() + "/at-limit"));
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_TRUE(body_of(whole.value()) == at_limit);
}
#endif

class HttpFacilityPool : public HttpFacilityTest {
 protected:
  // Two workers, so the pool test can see more requests than workers.
  HttpFacilityPool() : HttpFacilityTest(2) {}
};

// Six requests go to a two-worker pool; the handler records the highest number of requests running
// at once and sleeps 100 ms so overlapping requests would show.
TEST_F(HttpFacilityPool, RunsAtMostItsWorkersAtOnceAndAnswersEveryRequest) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  server.server.Get("/busy", [&](const httplib::Request&, httplib::Response& res) {
    const int now = ++running;
    int seen = most.load();
    // compare_exchange_weak reloads seen when it fails, so the loop ends once most is at least
    // now.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    --running;
    res.set_content("done", "text/plain");
  });
  std::vector<std::future<Result<Json>>> answers;
  for (int id = 1; id <= 6; ++id) {
    answers.push_back(start_call(commands, "convert-panel", "http.fetch",
                                 fetch_args(server.origin() + "/busy", id)));
  }
  for (auto& answer : answers) {
    auto result = wait_answer(answer);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(body_of(result.value()), "done");
  }
  EXPECT_LE(most.load(), 2);
  // All six requests are still answered and each reaches the server once.
  EXPECT_EQ(server.hits, 6);
}

// With one worker, the first request is parked at the server and the second waits in the queue;
// destroying the facility answers both with "request cancelled" before the reset returns, which
// the zero-second wait checks.
TEST_F(HttpFacilityTest, ClosingTheFacilityAnswersRequestsStillRunning) {
  auto facility = std::make_unique<HttpFacility>(UrlScope({server.origin()}, true), 1);
  std::vector<std::future<Result<HttpResponse>>> answers;
  for (int id = 1; id <= 2; ++id) {  // one running, one waiting for the single worker
    auto promise = std::make_shared<std::promise<Result<HttpResponse>>>();
    answers.push_back(promise->get_future());
    HttpRequest request;
    request.url = server.origin() + "/slow";
    facility->fetch("convert-panel", id, request, [promise](Result<HttpResponse> result) {
      promise->set_value(std::move(result));
    });
  }
  ASSERT_TRUE(server.wait_until_held(1));
  facility.reset();
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    auto result = answer.get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "request cancelled");
  }
}

}  // namespace
}  // namespace quorv
