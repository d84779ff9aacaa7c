// Slow or silent clients hold no request thread: the service keeps answering while hundreds of
// them are connected, and a request head that does not arrive in time is cut off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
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
