// Slow or silent clients hold no request thread: the service keeps answering while hundreds of
// them are connected, and a request head that does not arrive in time is cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "raw_http.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

using namespace std::chrono_literals;

// Connections that send a request head one byte at a time, a byte every 500 ms, until stopped.
class Tricklers {
 public:
  Tricklers(int port, int count) {
    for (int i = 0; i < count; ++i) connections_.push_back(std::make_unique<RawConnection>(port));
    thread_ = std::thread([this] {
      const std::string head = "POST /v11/log HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
      for (std::size_t at = 0; !stop_; ++at) {
        for (auto& c : connections_) c->send(std::string(1, at < head.size() ? head[at] : 'a'));
        for (int i = 0; i < 5 && !stop_; ++i) std::this_thread::sleep_for(100ms);
      }
    });
  }
  ~Tricklers() {
    stop_ = true;
    thread_.join();
  }
  RawConnection& first() { return *connections_.front(); }

 private:
  std::vector<std::unique_ptr<RawConnection>> connections_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(SlowClients, NormalRequestsAreAnsweredWhile200SlowConnectionsAreOpen) {
  // Far fewer request threads than slow clients.
  TestService service([](ServiceOptions& o) {
    o.http_threads = 4;
    o.head_timeout = 120;
  });
  const Session user = service.sign_up("patient01");
  Tricklers slow(service.port(), 200);
  Tricklers slow_files(service.files_port(), 50);
  std::this_thread::sleep_for(1s);  // every slow head has started arriving
  httplib::Client client("127.0.0.1", service.port());
  client.set_read_timeout(30, 0);
  for (int i = 0; i < 10; ++i) {
    const auto res =
        client.Get("/v11/get-user-info", {{"Authorization", "Bearer " + user.access_token}});
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
  }
  const Reply converted =
      service.post("/v11/convert-to-md", {{"answer", "# 文档\n"}}, user.access_token);
  ASSERT_TRUE(converted.success()) << converted.body;
  EXPECT_EQ(service.fetch(converted.envelope["data"]["url"]).status, 200);
}

TEST(SlowClients, AHeadThatTakesTooLongIsCutOff) {
  TestService service([](ServiceOptions& o) { o.head_timeout = 1; });
  Tricklers slow(service.port(), 1);
  // Still trickling long after the deadline: the service ends the connection.
  EXPECT_TRUE(slow.first().closed_by_server(30s));
  RawConnection silent(service.port());
  EXPECT_TRUE(silent.closed_by_server(30s));
}

TEST(SlowClients, AtTheConnectionCapTheLongestWaitingMakeRoom) {
  TestService service([](ServiceOptions& o) {
    o.max_connections = 20;
    o.head_timeout = 120;
  });
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawConnection>(service.port()));
  httplib::Client client("127.0.0.1", service.port());
  client.set_read_timeout(30, 0);
  const auto res = client.Get("/v11/public/share-platforms");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  // The idle connections beyond the cap were closed, the longest waiting first.
  std::string closed;
  for (auto& c : idle) closed += c->closed_by_server(closed.empty() ? 30s : 200ms) ? 'x' : '.';
  EXPECT_GE(std::count(closed.begin(), closed.end(), 'x'), 20) << closed;
  EXPECT_EQ(closed.front(), 'x') << closed;
}

std::string post_head(const std::string& path, const std::string& fields) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         fields + "\r\n";
}

// Bodies are read at the gate whatever their framing: bodies that trickle in (announced as
// large, chunked, or after asking to continue) hold no request thread.
TEST(SlowBodies, TricklingBodiesHoldNoRequestThread) {
  TestService service([](ServiceOptions& o) { o.http_threads = 2; });
  const Session user = service.sign_up("slowbody01");
  const std::string auth = "Authorization: Bearer " + user.access_token + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 3; ++i) {
    for (const std::string& start :
         {post_head("/v11/convert-to-md", auth + "Content-Length: 8000000\r\n") + "{\"answer\":\"",
          post_head("/v11/log", "Transfer-Encoding: chunked\r\n") + "40\r\n{\"event\":",
          post_head("/v11/convert-to-md",
                    auth + "Expect: 100-continue\r\nContent-Length: 8000000\r\n")}) {
      slow.push_back(std::make_unique<RawConnection>(service.port()));
      ASSERT_TRUE(slow.back()->send(start));
    }
    // The gate itself lets the last one go on.
    EXPECT_NE(slow.back()->receive_until("\r\n\r\n", 30s).find("HTTP/1.1 100 Continue"),
              std::string::npos);
  }
  RawConnection normal(service.port());
  ASSERT_TRUE(normal.send(
      "GET /v11/public/share-platforms HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  EXPECT_EQ(RawConnection::status_of(normal.receive(30s)), 200);
}

TEST(SlowBodies, ChunkedBodiesAreDecodedAndBoundedByTheirPathsLimit) {
  TestService service;
  const std::string event = json{{"event", "desktop_launch"}, {"data", json::object()}}.dump();
  struct Case {
    std::string chunks;
    int status;
  };
  std::string oversized;
  for (int i = 0; i < 20; ++i) oversized += "1000\r\n" + std::string(0x1000, ' ') + "\r\n";
  const Case cases[] = {
      {"5\r\n" + event.substr(0, 5) + "\r\n" +
           [&] {
             std::ostringstream size;
             size << std::hex << event.size() - 5;
             return size.str();
           }() +
           "\r\n" + event.substr(5) + "\r\n0\r\n\r\n",
       200},
      {oversized + "0\r\n\r\n", 413},  // 80 KB against 64 KB
      {"zz\r\n", 400},
  };
  for (const auto& c : cases) {
    RawConnection client(service.port());
    ASSERT_TRUE(client.send(
        post_head("/v11/log", "Transfer-Encoding: chunked\r\nConnection: close\r\n") + c.chunks));
    const std::string answer = client.receive(30s);
    EXPECT_EQ(RawConnection::status_of(answer), c.status) << answer.substr(0, 300);
  }
}

// One account reading many bodies at once gets only its share of the connections; others are
// not held up by it.
TEST(SlowBodies, OneAccountHoldsOnlyItsShareOfConnections) {
  TestService service([](ServiceOptions& o) { o.max_connections = 40; });  // a share of 5
  const Session greedy = service.sign_up("greedy01");
  const Session other = service.sign_up("other001");
  auto large_head = [](const Session& s) {
    return post_head("/v11/convert-to-md",
                     "Authorization: Bearer " + s.access_token + "\r\nContent-Length: 8000000\r\n");
  };
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(std::make_unique<RawConnection>(service.port()));
    ASSERT_TRUE(held.back()->send(large_head(greedy)));
  }
  RawConnection sixth(service.port());
  ASSERT_TRUE(sixth.send(large_head(greedy)));
  const std::string refused = sixth.receive(30s);
  EXPECT_EQ(RawConnection::status_of(refused), 429) << refused.substr(0, 300);
  // Another account's body is read and answered.
  const std::string body = json{{"answer", "# 标题\n\n" + std::string(100'000, 'a')}}.dump();
  RawConnection client(service.port());
  ASSERT_TRUE(
      client.send(post_head("/v11/convert-to-md", "Authorization: Bearer " + other.access_token +
                                                      "\r\nConnection: close\r\nContent-Length: " +
                                                      std::to_string(body.size()) + "\r\n") +
                  body));
  EXPECT_EQ(RawConnection::status_of(client.receive(30s)), 200);
}

TEST(SlowClients, StoppingDoesNotWaitForASlowBody) {
  auto service = std::make_unique<TestService>();
  const Session user = service->sign_up("stopper01");
  RawConnection slow(service->port());
  // A large conversion body that never arrives: a request thread waits for it.
  ASSERT_TRUE(
      slow.send("POST /v11/convert-to-md HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: "
                "Bearer " +
                user.access_token +
                "\r\nContent-Type: application/json\r\nContent-Length: 3000000\r\n\r\n"
                "{\"answer\":\""));
  std::this_thread::sleep_for(500ms);
  service.reset();  // must not wait for the body's minutes of allowance
  EXPECT_TRUE(slow.closed_by_server(30s));
}

}  // namespace
}  // namespace quorv::service::test
