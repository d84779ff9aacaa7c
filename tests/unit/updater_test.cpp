// The updater against a loopback HTTP server, with a signing key made for the test.
#include <gtest/gtest.h>
#include <sodium.h>
#include "loopback_httplib.hpp"

#include <array>
#include <future>
#include <thread>

#include "app/feature_commands.hpp"
#include "core/update_flow.hpp"
#include "feature_harness.hpp"
#include "shell/bytes.hpp"

namespace quorv {
namespace {

using testing::FeatureHarness;

// A minisign key pair, and signatures in the form the release description carries.
class TestSigner {
 public:
  TestSigner() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  std::string public_key_config() const {
    const std::string raw = "Ed" + id() + bytes(public_key_);
    return base64_encode("untrusted comment: minisign public key\n" + base64_encode(raw) + "\n");
  }

  std::string sign(std::string_view file, const std::string& algorithm = "ED",
                   const std::string& comment = "timestamp:1700000000\tfile:quorvix") const {
    std::string message(file);
    if (algorithm == "ED") {
      std::array<unsigned char, 64> hash{};
      crypto_generichash(hash.data(), hash.size(), as_bytes(file), file.size(), nullptr, 0);
      message = bytes(hash);
    }
    const std::string signature = detached(message);
    const std::string global = detached(signature + comment);
    return base64_encode("untrusted comment: signature from minisign secret key\n" +
                         base64_encode(algorithm + id() + signature) + "\n" +
                         "trusted comment: " + comment + "\n" + base64_encode(global) + "\n");
  }

  std::array<unsigned char, 8> key_id_{};

 private:
  template <std::size_t N>
  static std::string bytes(const std::array<unsigned char, N>& a) {
    return std::string(reinterpret_cast<const char*>(a.data()), N);
  }
  static const unsigned char* as_bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  }
  std::string id() const { return bytes(key_id_); }
  std::string detached(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, as_bytes(message), message.size(),
                         secret_key_.data());
    return bytes(sig);
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

class FakeInstaller final : public UpdateInstaller {
 public:
  explicit FakeInstaller(std::vector<std::string>& installed,
                         std::optional<std::string> package_manager = std::nullopt)
      : installed_(installed), package_manager_(std::move(package_manager)) {}
  Status install(std::string_view package) override {
    installed_.emplace_back(package);
    return success();
  }
  Status restart_after_exit() override {
    installed_.emplace_back("restart");
    return success();
  }
  std::optional<std::string> package_manager_command() const override { return package_manager_; }

 private:
  std::vector<std::string>& installed_;
  std::optional<std::string> package_manager_;
};

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    port = server.bind_to_any_port("127.0.0.1");
    server.Get("/api/desktop/update/linux/x86_64/1.0.4",
               [this](const httplib::Request& request, httplib::Response& response) {
                 accepts.push_back(request.get_header_value("Accept"));
                 response.status = update_status;
                 if (update_status == 200) response.set_content(release.dump(), "application/json");
               });
    server.Get("/files/quorvix",
               [this](const httplib::Request& request, httplib::Response& response) {
                 accepts.push_back(request.get_header_value("Accept"));
                 response.status = package_status;
                 response.set_content(package_served, "application/octet-stream");
               });
    // A package that moved: to plain http elsewhere, or to another https address.
    server.Get("/files/moved-to-http", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("http://updates.example.test/quorvix");
    });
    server.Get("/files/moved-to-https", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("https://127.0.0.1:1/quorvix");
    });
    server.Get("/files/slow", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      response.set_content("late", "application/octet-stream");
    });
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() only reaches a server that is running: wait for it, or a test that makes no request
    // would end before the listener starts and never stop it.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    environment.config = {origin() + "/api/desktop/update/{{target}}/{{arch}}/{{current_version}}",
                          signer.public_key_config(), "1.0.4", "linux", "x86_64"};
    // The loopback server stands in for the reference service, which this build may reach.
    environment.get = curl_update_get({.allow_loopback_http = true, .stop = {}});
    environment.make_installer = [this] { return std::make_unique<FakeInstaller>(installed); };
    release = {{"version", "1.1.0"},
               {"notes", "fixes"},
               {"pub_date", "2026-12-01T08:00:00Z"},
               {"platforms",
                {{"linux-x86_64",
                  {{"url", origin() + "/files/quorvix"}, {"signature", signer.sign(package)}}},
                 {"windows-x86_64", {{"url", "https://elsewhere/x.exe"}, {"signature", "x"}}}}}};
  }
  ~UpdaterTest() override {
    server.stop();
    thread.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  Status install() { return run_install_update(h.services, environment); }

  FeatureHarness h;
  TestSigner signer;
  httplib::Server server;
  int port = 0;
  std::thread thread;
  int update_status = 200;
  int package_status = 200;
  const std::string package =
      "\x7f"
      "ELF new quorvix build";
  std::string package_served = package;
  Json release;
  std::vector<std::string> accepts;
  std::vector<std::string> installed;
  UpdateEnvironment environment;
};

TEST_F(UpdaterTest, NoUpdateIsLoggedAndNothingIsSent) {
  update_status = 204;
  run_update_check(h.services, environment);
  EXPECT_EQ(h.log.lines(), std::vector<std::string>{"[updater] 当前已是最新版本"});
  EXPECT_TRUE(h.take_events().empty());
  EXPECT_FALSE(h.state.pending_update.get()->has_value());
  EXPECT_EQ(accepts, std::vector<std::string>{"application/json"});
}

TEST_F(UpdaterTest, ANewerReleaseBecomesPendingAndIsAnnounced) {
  run_update_check(h.services, environment);
  EXPECT_EQ(h.log.lines(),
            std::vector<std::string>{"[updater] 发现新版本: v1.1.0，等待用户确认安装"});
  EXPECT_EQ(h.take_events(), std::vector{FeatureHarness::event("update-available", "1.1.0")});
  EXPECT_EQ(*h.state.pending_update.get(), "1.1.0");
}

TEST_F(UpdaterTest, TheSameOrAnOlderVersionIsNoUpdate) {
  for (const char* version : {"1.0.4", "1.0.4-beta.1", "0.9.9"}) {
    release["version"] = version;
    run_update_check(h.services, environment);
  }
  EXPECT_EQ(h.log.lines(), std::vector<std::string>(3, "[updater] 当前已是最新版本"));
  EXPECT_EQ(install().error(), kAlreadyLatest);
}

TEST_F(UpdaterTest, AnswersThatAreNotAReleaseFailTheCheck) {
  const std::string prefix = "[updater] 检查更新失败（端点未配置或网络错误）: ";
  release["pub_date"] = "yesterday";
  run_update_check(h.services, environment);
  EXPECT_EQ(h.log.lines().back(), prefix + "invalid value for `pub_date`: yesterday");

  release["pub_date"] = nullptr;
  release["platforms"].erase("linux-x86_64");
  run_update_check(h.services, environment);
  EXPECT_EQ(
      h.log.lines().back(),
      prefix + "the platform `linux-x86_64` was not found on the response `platforms` object");

  release.erase("platforms");
  release["url"] = origin() + "/files/quorvix";
  run_update_check(h.services, environment);
  EXPECT_EQ(h.log.lines().back(),
            prefix + "the `signature` field was not set on the updater response");

  release = Json::array({1, 2});
  run_update_check(h.services, environment);
  EXPECT_EQ(h.log.lines().back(),
            prefix + "the update endpoint did not answer with a release description");
  EXPECT_TRUE(h.take_events().empty());
  EXPECT_FALSE(*h.state.pending_update.get());
}

TEST_F(UpdaterTest, NoKeyOrNoServerIsLoggedAndNothingElseHappens) {
  auto no_key = environment;
  no_key.config.public_key = "";
  run_update_check(h.services, no_key);
  auto no_server = environment;
  no_server.config.endpoint = "http://127.0.0.1:1/none";
  run_update_check(h.services, no_server);
  const auto lines = h.log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[updater] 获取 updater 失败: no update public key is configured");
  EXPECT_TRUE(lines[1].starts_with("[updater] 检查更新失败（端点未配置或网络错误）: "));
}

TEST_F(UpdaterTest, AVerifiedPackageIsInstalledAndTheProgramRestarts) {
  ASSERT_TRUE(install());
  EXPECT_EQ(installed, (std::vector<std::string>{package, "restart"}));
  EXPECT_EQ(accepts, (std::vector<std::string>{"application/json", "application/octet-stream"}));
  EXPECT_EQ(h.log.lines(), (std::vector<std::string>{"[updater] 用户确认安装新版本: v1.1.0",
                                                     "[updater] 新版本 v1.1.0 已安装，准备重启"}));
  h.fake.loop->run_pending();
  EXPECT_EQ(h.exit_codes, std::vector<int>{0});
}

TEST_F(UpdaterTest, ALegacyRawSignatureVerifiesToo) {
  release["platforms"]["linux-x86_64"]["signature"] = signer.sign(package, "Ed");
  ASSERT_TRUE(install());
  EXPECT_EQ(installed.front(), package);
}

TEST_F(UpdaterTest, AnUnverifiedPackageIsNeverInstalled) {
  TestSigner stranger;
  stranger.key_id_ = signer.key_id_;  // same id, other key
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tampered package", ""},
      {"other key", stranger.sign(package)},
      {"other key id", TestSigner().sign(package)},
      {"not a signature", base64_encode("hello")},
      {"not base64", "%%%"},
  };
  for (const auto& [name, signature] : cases) {
    package_served = signature.empty() ? package + "!" : package;
    if (!signature.empty()) release["platforms"]["linux-x86_64"]["signature"] = signature;
    EXPECT_FALSE(install()) << name;
  }
  EXPECT_TRUE(installed.empty());
  h.fake.loop->run_pending();
  EXPECT_TRUE(h.exit_codes.empty());
}

TEST_F(UpdaterTest, ATamperedTrustedCommentFailsTheGlobalSignature) {
  auto text = base64_decode(signer.sign(package)).value();
  const auto at = text.find("timestamp:1700000000");
  text.replace(at, 20, "timestamp:1800000000");
  release["platforms"]["linux-x86_64"]["signature"] = base64_encode(text);
  EXPECT_EQ(install().error(), "the trusted comment of the update signature does not verify");
  EXPECT_TRUE(installed.empty());
}

TEST_F(UpdaterTest, UpdateDownloadsGoToHttpsOnly) {
  release["platforms"]["linux-x86_64"]["url"] = origin() + "/files/moved-to-http";
  EXPECT_EQ(install().error(),
            "update address not allowed (https only): http://updates.example.test/quorvix");
  // The package address itself is held to the same rule.
  release["platforms"]["linux-x86_64"]["url"] = "http://updates.example.test/quorvix";
  EXPECT_EQ(install().error(),
            "update address not allowed (https only): http://updates.example.test/quorvix");
  // An https target is followed (and here fails to connect, as nothing listens there).
  release["platforms"]["linux-x86_64"]["url"] = origin() + "/files/moved-to-https";
  EXPECT_EQ(install().error().find("update address not allowed"), std::string::npos);
  EXPECT_TRUE(installed.empty());

  // Without the reference service's allowance even loopback http is refused.
  const auto strict = curl_update_get({});
  EXPECT_EQ(strict(origin() + "/files/quorvix", "*/*").error(),
            "update address not allowed (https only): " + origin() + "/files/quorvix");
}

TEST_F(UpdaterTest, ATransferGivesUpWhenTheProgramEnds) {
  std::stop_source ending;
  const auto get = curl_update_get({.allow_loopback_http = true, .stop = ending.get_token()});
  std::thread quit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ending.request_stop();
  });
  auto answer = get(origin() + "/files/slow", "*/*");
  quit.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the transfer was stopped: the program is ending");
  EXPECT_EQ(get(origin() + "/files/quorvix", "*/*").error(),
            "the transfer was stopped: the program is ending");
}

TEST_F(UpdaterTest, ADownloadStatusFailsTheInstall) {
  package_status = 404;
  EXPECT_EQ(install().error(), "Download request failed with status: 404 Not Found");
  EXPECT_TRUE(installed.empty());
}

TEST_F(UpdaterTest, WhereThePackageManagerOwnsTheProgramItSaysHowToUpdateAndDownloadsNothing) {
  environment.make_installer = [this] {
    return std::make_unique<FakeInstaller>(installed, "sudo apt install quorvix");
  };
  // The check itself still finds and announces the new version.
  run_update_check(h.services, environment);
  EXPECT_EQ(h.take_events(), std::vector{FeatureHarness::event("update-available", "1.1.0")});

  EXPECT_EQ(install().error(),
            "发现新版本 v1.1.0。Quorvix 由系统的软件包管理器安装，请在终端运行 sudo apt "
            "install quorvix 更新");
  EXPECT_TRUE(installed.empty());
  // Two checks, no package download.
  EXPECT_EQ(accepts, (std::vector<std::string>{"application/json", "application/json"}));
}

TEST_F(UpdaterTest, TheCommandsAnswerFromTheBackground) {
  CommandRegistry commands{PermissionSet::built_in()};
  register_update_commands(commands, h.services, environment);
  auto call = [&](const char* name) {
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    commands.dispatch(name, Args(name, Json::object()), {"convert-panel"},
                      [answer](Result<Json> r) { answer->set_value(std::move(r)); });
    return answer->get_future().get();
  };
  const auto checked = call("updater.check");
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked.value()["version"], "1.1.0");
  EXPECT_EQ(checked.value()["currentVersion"], "1.0.4");
  EXPECT_EQ(call("updater.install").error(), "no update has been downloaded");
  package_status = 404;
  EXPECT_EQ(call("install_update").error(), "Download request failed with status: 404 Not Found");
  EXPECT_TRUE(call("get_pending_update").value().is_null());
  EXPECT_TRUE(installed.empty());
}

struct VersionCase {
  const char* a;
  const char* b;
  int order;
};

class CompareVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersions, OrdersSemanticVersions) {
  const auto a = parse_version(GetParam().a);
  const auto b = parse_version(GetParam().b);
  ASSERT_TRUE(a && b);
  const int order = compare_versions(*a, *b);
  EXPECT_EQ((order > 0) - (order < 0), GetParam().order) << GetParam().a << " vs " << GetParam().b;
}

INSTANTIATE_TEST_SUITE_P(Cases, CompareVersions,
                         ::testing::Values(VersionCase{"1.0.10", "1.0.9", 1},
                                           VersionCase{"v1.1.0", "1.1.0", 0},
                                           VersionCase{"1.1.0-beta.2", "1.1.0-beta.10", -1},
                                           VersionCase{"1.1.0-alpha", "1.1.0-1", 1},
                                           VersionCase{"1.1.0-rc.1", "1.1.0", -1},
                                           VersionCase{"2.0.0+build.5", "2.0.0", 0}));

TEST(ParseVersion, RefusesMalformedVersions) {
  for (const char* text : {"", "1.0", "1.0.0.0", "1.x.0", "01.0.0", "1.0.0-", "1..0"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
}

TEST(Rfc3339, AcceptsOnlyValidTimes) {
  for (const char* good :
       {"2026-02-28T23:59:59Z", "2024-02-29T00:00:00.123+08:00", "2026-01-01t00:00:00-05:30"}) {
    EXPECT_TRUE(is_rfc3339(good)) << good;
  }
  for (const char* bad : {"2026-02-29T00:00:00Z", "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z",
                          "2026-01-01T00:00:00", "2026-01-01", "2026-01-01T00:00:00+8:00"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorv
