// Share platforms, usage events, link extraction, the update endpoint, the sign-in page and the
// answers to malformed requests.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "database.hpp"
#include "minisign.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

// The configured file adds rows after the built-in ones: 16 built in plus one extra make 17, with
// the extra row last, at index 16. Every row must have a string host, platform and name.
TEST(InterfaceHttp, SharePlatformsAreTheBuiltInRowsPlusConfiguredOnes) {
  TempDir dir;
  const auto extra = dir.path() / "extra.json";
  std::ofstream(extra)
      << R"({"platforms":[{"host":"share.example.cn","platform":"example","name":"示例"}]})";
  TestService service([&](ServiceOptions& o) { o.share_platforms_file = extra.string(); });
  const Reply r = service.get("/v11/public/share-platforms");
  ASSERT_TRUE(r.success());
  const json& rows = r.envelope["data"]["platforms"];
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[0]["platform"], "deepseek");
  EXPECT_EQ(rows[16]["host"], "share.example.cn");
  for (const auto& row : rows) {
    EXPECT_TRUE(row["host"].is_string() && row["platform"].is_string() && row["name"].is_string());
  }
}

// A configured row whose host is not a string makes the service constructor throw, so no service
// starts.
TEST(InterfaceHttp, BrokenExtraPlatformsFileStopsTheStart) {
  TempDir dir;
  const auto extra = dir.path() / "extra.json";
  std::ofstream(extra) << R"({"platforms":[{"host":3}]})";
  EXPECT_THROW(TestService([&](ServiceOptions& o) { o.share_platforms_file = extra.string(); }),
               std::runtime_error);
}

TEST(InterfaceHttp, UsageEventsAreStored) {
  // A valid event is stored with its event, platform and session_id in their own columns and its
  // whole JSON body as sent.
  TestService service;
  const json event = {{"event", "desktop_convert"},
                      {"platform", 5},
                      {"user_id", 0},
                      {"session_id", "sess_1"},
                      {"properties", {{"device_id", "desktop_a"}, {"format", "word"}}}};
  EXPECT_TRUE(service.post("/v11/log", event).success());
  struct Case {
    std::string body;
    int status;
  };
  // Malformed JSON, a body that is not an object, a non-string event and an empty event each get
  // 400. A body of about 70 KB gets 413, and none of these may be stored.
  const Case bad[] = {{"{", 400},
                      {"[]", 400},
                      {R"({"event": 5})", 400},
                      {R"({"event": ""})", 400},
                      {R"({"event":"x","pad":")" + std::string(70000, 'a') + "\"}", 413}};
  for (const auto& c : bad) {
    const Reply r = service.post_raw("/v11/log", c.body, "application/json");
    EXPECT_EQ(r.status, c.status) << c.body.substr(0, 40);
    EXPECT_FALSE(r.success());
  }
  // The database file is opened directly to check that exactly the one valid event was written.
  Database db((service.data_dir() / "data" / "service.db").string());
  int stored = 0;
  db.run("SELECT event, platform, session_id, body FROM events", {}, [&](const Row& row) {
    ++stored;
    EXPECT_EQ(row.text(0), "desktop_convert");
    EXPECT_EQ(row.integer(1), 5);
    EXPECT_EQ(row.text(2), "sess_1");
    EXPECT_EQ(json::parse(row.text(3)), event);
  });
  EXPECT_EQ(stored, 1);
}

// Two hundred threads post at once, each with its own client. Because every session id is
// distinct, counting distinct values shows that no event was refused, lost or merged.
TEST(InterfaceHttp, TwoHundredConcurrentEventsAreAllStored) {
  TestService service;
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 200; ++i) {
    senders.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", service.port());
      const json event{{"event", "desktop_active"}, {"session_id", "sess_" + std::to_string(i)}};
      const auto res = client.Post("/v11/log", event.dump(), "application/json");
      if (!res || res->status != 200) ++refused;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(refused, 0);
  Database db((service.data_dir() / "data" / "service.db").string());
  std::int64_t stored = 0;
  db.run("SELECT COUNT(DISTINCT session_id) FROM events", {},
         [&](const Row& row) { stored = row.integer(0); });
  EXPECT_EQ(stored, 200);
}

// A host outside the share platforms is answered with HTTP 200 and a failure envelope that carries
// the message shown to users.
TEST(InterfaceHttp, ExtractUrlRefusesOtherHostsClearly) {
  TestService service;
  const Reply r = service.post("/v11/extract-url", {{"url", "https://example.com/share/abc"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.success());
  EXPECT_EQ(r.message(), "暂不支持该链接，请复制支持平台的分享链接");
}

TEST(InterfaceHttp, MalformedRequestsGetEnvelopes) {
  // With only two HTTP threads, an unknown path still gets a 404 envelope, and a 17 MiB body (17u
  // << 20 bytes) gets 413 with an envelope.
  TestService service([](ServiceOptions& o) { o.http_threads = 2; });
  const Reply missing = service.get("/v11/no-such-path");
  EXPECT_EQ(missing.status, 404);
  EXPECT_FALSE(missing.success());
  EXPECT_FALSE(missing.message().empty());
  const Reply huge = service.post_raw("/v11/log", std::string(17u << 20, 'a'), "application/json");
  EXPECT_EQ(huge.status, 413);
  EXPECT_FALSE(huge.success());
}

// The page embeds exactly the configured origins as a JSON list and never a wildcard "*". The
// device_id query decodes to a closing script tag followed by a new script, which must not appear
// unescaped. The three message type names must all appear.
TEST(InterfaceHttp, SignInPageNamesOnlyTheConfiguredOriginsAndEscapesItsInput) {
  TestService service([](ServiceOptions& o) {
    o.page_origins = {"quorvix://localhost", "http://127.0.0.1:5173"};
  });
  const Reply page = service.get(
      "/user/index/"
      "login-panel-simple?embed=1&source=desktop&device_id=%3C%2Fscript%3E%3Cscript%3Ealert(1)");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(R"("origins":["quorvix://localhost","http://127.0.0.1:5173"])"),
            std::string::npos);
  EXPECT_EQ(page.body.find("</script><script>alert"), std::string::npos);
  for (const char* type : {"login_success", "login_content_height", "login_close"}) {
    EXPECT_NE(page.body.find(type), std::string::npos) << type;
  }
  EXPECT_EQ(page.body.find("\"*\""), std::string::npos);
}

// Publishes a release into a temporary folder and points the service at it. Members are built in
// declaration order, so releases exists before service reads its path.
class UpdateHttp : public ::testing::Test {
 protected:
  TempDir releases;
  minisign::SecretKey key = minisign::generate();
  // The installer bytes include a NUL, so the length 21 is given; built from the pointer alone,
  // the string would end at the NUL.
  std::string package = std::string("MZ installer bytes \x00\x01", 21);

  // Writes the installer, and optionally its minisign signature with a trusted comment naming the
  // file. It then writes release.json, which maps the windows-x86_64 key to that file.
  void publish(const std::string& version, bool with_signature = true) {
    std::ofstream(releases.path() / "Quorvix_setup.exe", std::ios::binary) << package;
    if (with_signature) {
      std::ofstream(releases.path() / "Quorvix_setup.exe.minisig")
          << minisign::sign(key, package, "file:Quorvix_setup.exe");
    }
    std::ofstream(releases.path() / "release.json")
        << json{{"version", version},
                {"notes", "修复问题"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms", {{"windows-x86_64", {{"file", "Quorvix_setup.exe"}}}}}}
               .dump();
  }
  TestService service{[this](ServiceOptions& o) { o.releases_dir = releases.path().string(); }};
};

// A client at 1.0.4 is offered 1.0.5. The reply carries the version, the publication date, a
// download address and a signature, which verifies the downloaded bytes and fails once one byte is
// appended.
TEST_F(UpdateHttp, NewerSignedReleaseIsOffered) {
  publish("1.0.5");
  const Reply r = service.get("/api/desktop/update/windows/x86_64/1.0.4");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.envelope["version"], "1.0.5");
  EXPECT_EQ(r.envelope["pub_date"], "2026-12-01T10:00:00Z");
  const json& entry = r.envelope["platforms"]["windows-x86_64"];
  const Reply download = service.fetch(entry["url"]);
  ASSERT_EQ(download.status, 200);
  EXPECT_EQ(download.body, package);
  // The signature field is the Base64 of the .minisig text and verifies against the key.
  const auto verdict =
      minisign::verify(key.public_key(), download.body, entry["signature"].get<std::string>());
  EXPECT_TRUE(verdict.ok) << verdict.error;
  EXPECT_FALSE(
      minisign::verify(key.public_key(), download.body + "x", entry["signature"].get<std::string>())
          .ok);
}

// The same version, a higher one and a platform the release lacks all get 204 with an empty body.
// A version that does not parse gets 400.
TEST_F(UpdateHttp, NoUpdateCases) {
  publish("1.0.5");
  for (const char* path :
       {"/api/desktop/update/windows/x86_64/1.0.5", "/api/desktop/update/windows/x86_64/1.1.0",
        "/api/desktop/update/darwin/aarch64/1.0.4"}) {
    const Reply r = service.get(path);
    EXPECT_EQ(r.status, 204) << path;
    EXPECT_TRUE(r.body.empty());
  }
  EXPECT_EQ(service.get("/api/desktop/update/windows/x86_64/not-a-version").status, 400);
}

// A release without a signature file is answered with 500, and no platform entry is returned.
TEST_F(UpdateHttp, UnsignedReleaseIsNeverOffered) {
  publish("1.0.5", false);
  const Reply r = service.get("/api/desktop/update/windows/x86_64/1.0.4");
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.envelope.contains("platforms"));
}

// Without a releases folder the service has nothing to offer and answers 204.
TEST(InterfaceHttp, NoReleasesFolderMeansNoUpdate) {
  TestService service;
  EXPECT_EQ(service.get("/api/desktop/update/windows/x86_64/1.0.4").status, 204);
}

}  // namespace
}  // namespace quorv::service::test
