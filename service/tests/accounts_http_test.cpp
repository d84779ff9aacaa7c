// Accounts, sign-in, tokens and account data over HTTP.
#include <gtest/gtest.h>

#include "test_service.hpp"

namespace quorv::service::test {
namespace {

// Every test gets its own service with short limits that the test clock can reach: access tokens
// live 600 seconds, login tokens 60, and three wrong passwords are allowed before waits begin.
class AccountsHttp : public ::testing::Test {
 protected:
  TestService service{[](ServiceOptions& o) {
    o.access_token_ttl = 600;
    o.login_token_ttl = 60;
    o.max_failed_logins = 3;
  }};
};

// The sign-in pads the name with spaces and still succeeds, so names are trimmed before lookup.
// Each sign-in issues a new access token instead of returning the one from sign-up. A new
// account's info has an empty phone and avatar, and a converted count of 0.
TEST_F(AccountsHttp, SignUpThenSignInGivesWorkingTokens) {
  const Session created = service.sign_up("小明Ming01");
  EXPECT_FALSE(created.access_token.empty());
  EXPECT_NE(created.access_token, created.refresh_token);

  const Reply login =
      service.post("/v11/login", {{"username", " 小明Ming01 "}, {"password", "secret123"}});
  ASSERT_TRUE(login.success()) << login.body;
  const std::string token = login.envelope["data"]["access_token"];
  EXPECT_NE(token, created.access_token);

  const Reply info = service.get("/v11/get-user-info", token);
  ASSERT_EQ(info.status, 200);
  ASSERT_TRUE(info.success());
  const json& data = info.envelope["data"];
  EXPECT_EQ(data["id"], created.user_id);
  EXPECT_EQ(data["username"], "小明Ming01");
  EXPECT_EQ(data["phone"], "");
  EXPECT_EQ(data["avatar"], "");
  EXPECT_TRUE(data["created_date"].is_string());
  EXPECT_EQ(data["account_view_data"]["convertedCount"], 0);
  EXPECT_TRUE(data["account_view_data"]["savedHours"].is_number());
}

// Rule breaks in well-typed input answer HTTP 200 with success false and a message for the user. A
// field of the wrong type or a missing field answers 400. "TAKEN1" is refused as taken although
// only "taken1" exists, so names are compared without regard to case.
TEST_F(AccountsHttp, SignUpRefusals) {
  service.sign_up("taken1");
  struct Case {
    json body;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{{"username", "a"}, {"password", "secret123"}}, 200, "用户名长度应在2-20个字符之间"},
      {{{"username", "with space"}, {"password", "secret123"}},
       200,
       "用户名只能包含中文、英文字母和数字"},
      {{{"username", "TAKEN1"}, {"password", "secret123"}}, 200, "用户名已被占用"},
      {{{"username", "fresh1"}, {"password", "12345"}}, 200, "密码长度应在6-64个字符之间"},
      {{{"username", 12}, {"password", "secret123"}}, 400, "参数错误：username 应为字符串"},
      {{{"password", "secret123"}}, 400, "参数错误：缺少 username"},
  };
  for (const auto& c : cases) {
    const Reply r = service.post("/v11/register", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_FALSE(r.success()) << c.body.dump();
    EXPECT_EQ(r.message(), c.message) << c.body.dump();
  }
}

// The first three wrong passwords only report a wrong password. From the fourth on, each failure
// still answers 200, but the next attempt answers 429 until the wait has passed. That holds even
// for the right password with the name in other case.
TEST_F(AccountsHttp, WrongPasswordsSlowDownTriesWithoutLockingTheAccount) {
  service.sign_up("guarded1");
  auto sign_in = [&](const char* password) {
    return service.post("/v11/login", {{"username", "guarded1"}, {"password", password}});
  };
  for (int i = 0; i < 3; ++i) {
    const Reply r = sign_in("wrong-pw");
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.message(), "用户名或密码错误");
  }
  // Each failure past the free ones doubles the wait: 1, 2, 4 ... seconds.
  for (std::int64_t wait : {1, 2, 4, 8}) {
    EXPECT_EQ(sign_in("wrong-pw").status, 200);  // the failure that starts the wait
    Reply waiting =
        service.post("/v11/login", {{"username", "GUARDED1"}, {"password", "secret123"}});
    // The message names one minute even though the waits checked here are only seconds long.
    EXPECT_EQ(waiting.status, 429) << wait;
    EXPECT_FALSE(waiting.success());
    EXPECT_EQ(waiting.message(), "登录失败次数过多，请1分钟后再试");
    // An advance of exactly the wait is enough for the next try to be heard, so the wait ends at
    // its stated second.
    service.clock().advance(wait);
  }
  // The owner is never locked out for long: a minute at most, not a quarter of an hour.
  for (int i = 0; i < 10; ++i) {
    sign_in("wrong-pw");
    // If the wait kept doubling past 8 seconds, ten more failures would push it far beyond a
    // minute. The owner's sign-in straight after a 60-second advance succeeds only if the wait
    // stops growing at 60 seconds or less.
    service.clock().advance(60);
  }
  const Reply owner = sign_in("secret123");
  EXPECT_TRUE(owner.success()) << owner.body;
}

// Four tokens are each refused with 401 and a non-empty message: none at all, an unknown one, a
// refresh token used as an access token, and a real access token with one character appended.
TEST_F(AccountsHttp, BadTokensAnswer401) {
  const Session s = service.sign_up("holder1");
  const std::string cases[] = {"", "forged-token", s.refresh_token, s.access_token + "x"};
  for (const auto& token : cases) {
    const Reply r = service.get("/v11/get-user-info", token);
    EXPECT_EQ(r.status, 401) << token;
    EXPECT_FALSE(r.success());
    EXPECT_FALSE(r.message().empty());
  }
}

// The token still works 599 seconds into its 600-second life and is refused at 601. The boundary
// second itself is not checked.
TEST_F(AccountsHttp, AccessTokenExpires) {
  const Session s = service.sign_up("expiring1");
  EXPECT_EQ(service.get("/v11/get-user-info", s.access_token).status, 200);
  service.clock().advance(599);
  EXPECT_EQ(service.get("/v11/get-user-info", s.access_token).status, 200);
  service.clock().advance(2);
  EXPECT_EQ(service.get("/v11/get-user-info", s.access_token).status, 401);
}

// A refresh works with an expired access token. It returns a new refresh token and a working
// access token.
TEST_F(AccountsHttp, RefreshRotatesAndTheOldRefreshTokenStopsWorking) {
  const Session s = service.sign_up("rotator1");
  service.clock().advance(700);  // the access token has expired
  ASSERT_EQ(service.get("/v11/get-user-info", s.access_token).status, 401);

  const Reply first = service.post(
      "/v11/refresh-token",
      {{"token", s.access_token}, {"refreshToken", s.refresh_token}, {"deviceId", "desktop_x"}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string access = first.envelope["data"]["access_token"];
  const std::string refresh = first.envelope["data"]["refresh_token"];
  EXPECT_NE(refresh, s.refresh_token);
  EXPECT_EQ(service.get("/v11/get-user-info", access).status, 200);

  // Past the grace for overlapping requests, the old refresh token is refused ...
  service.clock().advance(60);
  const Reply reused = service.post("/v11/refresh-token", {{"refreshToken", s.refresh_token}});
  EXPECT_EQ(reused.status, 401);
  EXPECT_FALSE(reused.success());
  // ... and, as it was used again, the whole chain is revoked.
  EXPECT_EQ(service.post("/v11/refresh-token", {{"refreshToken", refresh}}).status, 401);
  // Revocation also reaches tokens issued from the reused one. The rotated refresh token and the
  // first refresh's access token both answer 401, although only 60 of that access token's 600
  // seconds have passed.
  EXPECT_EQ(service.get("/v11/get-user-info", access).status, 401);
}

// Two refreshes with one refresh token at the same clock time both succeed and give different
// access tokens. Reuse inside the grace window is not treated as reuse that revokes the chain.
TEST_F(AccountsHttp, OverlappingRefreshesWithOneTokenBothSucceed) {
  const Session s = service.sign_up("overlap1");
  const Reply a = service.post("/v11/refresh-token", {{"refreshToken", s.refresh_token}});
  const Reply b = service.post("/v11/refresh-token", {{"refreshToken", s.refresh_token}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(b.status, 200);
  EXPECT_NE(a.envelope["data"]["access_token"], b.envelope["data"]["access_token"]);
}

// An unknown refresh token or a missing field answers 401. A field of the wrong type or a body
// that is not JSON answers 400.
TEST_F(AccountsHttp, RefreshRefusals) {
  const Reply cases[] = {
      service.post("/v11/refresh-token", {{"refreshToken", "made-up"}}),
      service.post("/v11/refresh-token", json::object()),
  };
  for (const auto& r : cases) {
    EXPECT_EQ(r.status, 401);
    EXPECT_FALSE(r.success());
  }
  EXPECT_EQ(service.post("/v11/refresh-token", {{"refreshToken", 5}}).status, 400);
  EXPECT_EQ(service.post_raw("/v11/refresh-token", "{not json", "application/json").status, 400);
}

// The page embeds an editor token on the first use of a login token. A second use answers 401 with
// an expired-login message. A fresh token left for 61 seconds, past its 60-second life, is
// refused. Asking for a login token without an access token answers 401.
TEST_F(AccountsHttp, LoginTokenIsOneTimeAndShortLived) {
  const Session s = service.sign_up("editor1");
  const Reply issued =
      service.post("/v11/get-login-token", {{"source", "desktop"}}, s.access_token);
  ASSERT_TRUE(issued.success()) << issued.body;
  const std::string login_token = issued.envelope["data"]["login_token"];
  ASSERT_FALSE(login_token.empty());

  const std::string page = "/user/profile/set-word-template-simple?source=desktop&login_token=";
  const Reply first = service.get(page + login_token);
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("editorToken"), std::string::npos);
  const Reply second = service.get(page + login_token);
  EXPECT_EQ(second.status, 401);
  EXPECT_NE(second.body.find("登录状态已失效"), std::string::npos);

  const Reply other = service.post("/v11/get-login-token", {{"source", "desktop"}}, s.access_token);
  service.clock().advance(61);
  EXPECT_EQ(service.get(page + other.envelope["data"]["login_token"].get<std::string>()).status,
            401);

  EXPECT_EQ(service.post("/v11/get-login-token", {{"source", "desktop"}}).status, 401);
}

// The cases run in order against one account, so each success renames it. The last success is the
// 20-character name that the final lookup expects. "好" is one character but three bytes, and it is
// refused for length, so length is counted in characters. Leading and trailing spaces are trimmed
// before the check.
TEST_F(AccountsHttp, UpdateUsernameFollowsTheProgramsRulesAndIsUnique) {
  const Session s = service.sign_up("renamer1");
  service.sign_up("occupied1");
  struct Case {
    std::string name;
    bool ok;
    std::string message;
  };
  const Case cases[] = {
      {"  新名字ab  ", true, "用户名修改成功"},
      {"好", false, "用户名长度应在2-20个字符之间"},
      {std::string(21, 'a'), false, "用户名长度应在2-20个字符之间"},
      {std::string(20, 'a'), true, "用户名修改成功"},
      {"has space", false, "用户名只能包含中文、英文字母和数字"},
      {"emoji😀", false, "用户名只能包含中文、英文字母和数字"},
      {"Occupied1", false, "用户名已被占用"},
  };
  for (const auto& c : cases) {
    const Reply r =
        service.post("/v11/update-username", {{"new_username", c.name}}, s.access_token);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.success(), c.ok) << c.name << " " << r.body;
    EXPECT_EQ(r.message(), c.message) << c.name;
  }
  EXPECT_EQ(service.get("/v11/get-user-info", s.access_token).envelope["data"]["username"],
            std::string(20, 'a'));
  // A name that is not a string answers 400. A request without an access token answers 401.
  EXPECT_EQ(service.post("/v11/update-username", {{"new_username", 3}}, s.access_token).status,
            400);
  EXPECT_EQ(service.post("/v11/update-username", {{"new_username", "abc"}}).status, 401);
}

// Builds the PNG signature, zero-padded to `size` bytes, to make a picture of any chosen size. A
// size below 8 would cut the signature short.
std::string png_bytes(std::size_t size) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes.resize(size, '\0');
  return bytes;
}

// Acceptance follows the leading bytes, not the claimed type: a JPEG sent as
// application/octet-stream is accepted, and content that is not JPEG, PNG or GIF is refused.
// Exactly 2 MiB passes and one byte more fails. The uploaded name "../../evil.png" never shows in
// the stored URL. The fetched picture is byte for byte the upload.
TEST_F(AccountsHttp, AvatarIsCheckedByContentAndSize) {
  const Session s = service.sign_up("pictured1");
  struct Case {
    std::string content;
    std::string claimed_type;
    bool ok;
    std::string message;
  };
  const std::string max = png_bytes(2 * 1024 * 1024);
  const Case cases[] = {
      {"not really a png", "image/png", false, "请选择 JPG、PNG 或 GIF 图片"},
      {"RIFF\0\0\0\0WEBPVP8 ", "image/webp", false, "请选择 JPG、PNG 或 GIF 图片"},
      {png_bytes(2 * 1024 * 1024 + 1), "image/png", false, "图片大小不能超过2MB"},
      {"GIF89a......", "image/gif", true, "头像修改成功"},
      {"\xFF\xD8\xFF\xE0 jfif", "application/octet-stream", true, "头像修改成功"},
      {max, "image/png", true, "头像修改成功"},
  };
  for (const auto& c : cases) {
    const Reply r = service.post_form("/v11/upload-avatar",
                                      {{"avatar", c.content, "../../evil.png", c.claimed_type}},
                                      s.access_token);
    EXPECT_EQ(r.status, 200) << c.message;
    EXPECT_EQ(r.success(), c.ok) << r.body.substr(0, 200);
    EXPECT_EQ(r.message(), c.message);
    if (!c.ok) continue;
    const std::string url = r.envelope["data"]["avatar"];
    EXPECT_EQ(url.find("evil"), std::string::npos);
    const Reply picture = service.fetch(url);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, c.content);
    EXPECT_EQ(service.get("/v11/get-user-info", s.access_token).envelope["data"]["avatar"], url);
  }
  // The file field must be named "avatar", or the request answers 400. Uploads also need an access
  // token, or they answer 401.
  EXPECT_EQ(service
                .post_form("/v11/upload-avatar", {{"picture", "GIF89a", "a.gif", "image/gif"}},
                           s.access_token)
                .status,
            400);
  EXPECT_EQ(
      service.post_form("/v11/upload-avatar", {{"avatar", "GIF89a", "a.gif", "image/gif"}}).status,
      401);
}

// Five conversions with page_size 2 fill pages of 2, 2 and 1, newest first: page 1 holds 第5篇 and
// 第4篇, and page 3 holds 第1篇 alone. Page 4 is an empty list, not an error. The display name is
// taken from the heading.
TEST_F(AccountsHttp, ConvertRecordsArePagedNewestFirstAndDownloadable) {
  const Session s = service.sign_up("recorder1");
  const Session other = service.sign_up("stranger1");
  for (int i = 1; i <= 5; ++i) {
    const Reply r =
        service.post("/v11/convert-to-md", {{"answer", "# 第" + std::to_string(i) + "篇\n\n正文"}},
                     s.access_token);
    ASSERT_TRUE(r.success()) << r.body;
  }
  const Reply page1 = service.get("/v11/my-convert-record?page=1&page_size=2", s.access_token);
  ASSERT_TRUE(page1.success());
  const json& data = page1.envelope["data"];
  EXPECT_EQ(data["total"], 5);
  ASSERT_EQ(data["list"].size(), 2u);
  EXPECT_EQ(data["list"][0]["display_name"], "第5篇");
  EXPECT_EQ(data["list"][1]["display_name"], "第4篇");
  EXPECT_EQ(data["list"][0]["channel"], "desktop");
  EXPECT_EQ(data["list"][0]["convert_type"], "Markdown");
  EXPECT_TRUE(data["list"][0]["convert_time"].is_string());
  // The record's remote file name is a URL the test fetches directly. It holds the submitted
  // Markdown unchanged.
  const Reply file = service.fetch(data["list"][0]["remote_file_name"]);
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "# 第5篇\n\n正文");

  const Reply page3 = service.get("/v11/my-convert-record?page=3&page_size=2", s.access_token);
  ASSERT_EQ(page3.envelope["data"]["list"].size(), 1u);
  EXPECT_EQ(page3.envelope["data"]["list"][0]["display_name"], "第1篇");
  EXPECT_TRUE(service.get("/v11/my-convert-record?page=4&page_size=2", s.access_token)
                  .envelope["data"]["list"]
                  .empty());
  // Another user's records stay theirs.
  EXPECT_EQ(service.get("/v11/my-convert-record?page=1&page_size=20", other.access_token)
                .envelope["data"]["total"],
            0);
  // Each of these answers 400: a page below 1, a non-numeric page, a negative page, and a page
  // size above 100.
  for (const char* bad : {"page=0", "page=x", "page=1&page_size=101", "page=-1"}) {
    const Reply r = service.get(std::string("/v11/my-convert-record?") + bad, s.access_token);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_FALSE(r.success());
  }
  // Each successful conversion adds to the account's converted count, which is 5 here.
  EXPECT_EQ(service.get("/v11/get-user-info", s.access_token)
                .envelope["data"]["account_view_data"]["convertedCount"],
            5);
}

}  // namespace
}  // namespace quorv::service::test
