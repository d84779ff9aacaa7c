// Sign-in throttling follows the client too: one address guessing many names slows down, while
// the same names from another address are not held up by it.
#include <gtest/gtest.h>

#include "raw_http.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

using namespace std::chrono_literals;

// A sign-in sent from `source`, one of the loopback addresses.
int sign_in_from(int port, const std::string& source, const std::string& name) {
  // The password is always wrong, so every call counts as a failed sign-in.
  const std::string body = json{{"username", name}, {"password", "wrong-pw"}}.dump();
  // The connection is made from `source`, so the service sees each loopback address as a separate
  // client. -1 is never an HTTP status, so a failed connection fails the callers' expectations.
  RawConnection client(port, source);
  if (!client.connected()) return -1;
  client.send(
      "POST /v11/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  // A wrong password is answered with 200 and its own envelope. Only the throttle shows up as 429.
  return RawConnection::status_of(client.receive(30s));
}

TEST(SignInClients, AClientGuessingManyNamesIsSlowedNotOthers) {
  TestService service([](ServiceOptions& o) { o.max_failed_logins = 2; });
  // Every name is tried only once, so only the client's own count grows: 4 x 2 free failures.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(sign_in_from(service.port(), "127.0.0.2", "name" + std::to_string(i)), 200) << i;
  }
  // With max_failed_logins at 2, this client's ninth failure is still answered and its tenth is
  // refused.
  EXPECT_EQ(sign_in_from(service.port(), "127.0.0.2", "name8"), 200);
  EXPECT_EQ(sign_in_from(service.port(), "127.0.0.2", "name9"), 429);
  // Another client trying the same names is not held up.
  EXPECT_EQ(sign_in_from(service.port(), "127.0.0.3", "name9"), 200);
}

TEST(SignInClients, AGuessersWaitDoesNotHoldTheOwnerElsewhere) {
  TestService service([](ServiceOptions& o) { o.max_failed_logins = 2; });
  service.sign_up("owner01", "secret123");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sign_in_from(service.port(), "127.0.0.4", "owner01"), 200) << i;
  }
  EXPECT_EQ(sign_in_from(service.port(), "127.0.0.4", "owner01"), 429);
  // The owner, from another address, signs in at once.
  const std::string body = json{{"username", "owner01"}, {"password", "secret123"}}.dump();
  RawConnection owner(service.port(), "127.0.0.5");
  ASSERT_TRUE(owner.connected());
  owner.send(
      "POST /v11/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::string answer = owner.receive(30s);
  EXPECT_EQ(RawConnection::status_of(answer), 200);
  EXPECT_NE(answer.find("登录成功"), std::string::npos) << answer;
}

TEST(SignUpClients, OneClientSignsUpOnlyItsShare) {
  // With sign_ups_per_hour at 3, the fourth sign-up from one address gets 429, while a different
  // address can still sign up.
  TestService service([](ServiceOptions& o) { o.sign_ups_per_hour = 3; });
  auto sign_up_from = [&](const std::string& source, const std::string& name) {
    const std::string body = json{{"username", name}, {"password", "secret123"}}.dump();
    RawConnection client(service.port(), source);
    if (!client.connected()) return -1;
    client.send(
        "POST /v11/register HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    return RawConnection::status_of(client.receive(30s));
  };
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(sign_up_from("127.0.0.6", "junk0" + std::to_string(i)), 200);
  EXPECT_EQ(sign_up_from("127.0.0.6", "junk09"), 429);
  EXPECT_EQ(sign_up_from("127.0.0.7", "real01"), 200);
}

TEST(SignInPages, OnlyTheProgramsPagesMayFrameThem) {
  TestService service([](ServiceOptions& o) {
    o.page_origins = {"http://127.0.0.1:5173", "quorvix://localhost"};
  });
  const Session user = service.sign_up("framed01");
  // The template page is reached with a login token taken from the signed-in user's access token.
  const std::string login_token =
      service.post("/v11/get-login-token", {{"source", "desktop"}}, user.access_token)
          .envelope["data"]["login_token"];
  for (const std::string& page :
       {std::string("/user/index/login-panel-simple"),
        "/user/profile/set-word-template-simple?source=desktop&login_token=" + login_token}) {
    const Reply r = service.get(page);
    ASSERT_EQ(r.status, 200) << page;
    const auto csp = r.headers.find("Content-Security-Policy");
    ASSERT_NE(csp, r.headers.end()) << page;
    // Both page origins appear in the given order, separated by spaces, in the frame-ancestors
    // directive.
    EXPECT_NE(csp->second.find("frame-ancestors http://127.0.0.1:5173 quorvix://localhost"),
              std::string::npos)
        << csp->second;
  }
}

}  // namespace
}  // namespace quorv::service::test
