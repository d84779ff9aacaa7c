// Requests are bounded before they cost anything: bodies by their path's limit, JSON by its
// nesting, large bodies by a credential, templates by the depth of their styles.
#include <gtest/gtest.h>

#include "crypto.hpp"
#include "docx_fixture.hpp"
#include "raw_http.hpp"
#include "reference_docx.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

using namespace std::chrono_literals;

// Builds only the head of a JSON POST: Content-Length declares `length` bytes whether or not any
// body follows. `extra` is pasted in before Content-Length, so it must be whole header lines, each
// ending in "\r\n".
std::string post_head(const std::string& path, std::size_t length, const std::string& extra = {}) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Opens `depth` arrays and then closes them all, so the result is 2*depth bytes with nesting depth
// `depth`; for example, 3 gives "[[[]]]", and 5000 gives the 10,000 bytes used below.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Each test gets a fresh service and one signed-up user, whose access token the credential tests
// use.
class RequestBounds : public ::testing::Test {
 protected:
  // Declared before `user` so that it is constructed first; the initializer of `user` calls
  // service.sign_up.
  TestService service;
  Session user = service.sign_up("bounded01");
};

TEST_F(RequestBounds, BodiesOverTheirPathsLimitAreRefusedFromTheHeadAlone) {
  struct Case {
    std::string path;
    std::size_t length;
    std::string message;
  };
  // Every declared length is over its path's limit: 1u << 20 is 1 MiB, 17u << 10 is 17 KiB and 16u
  // << 20 is 16 MiB. The log case is (64 << 10) + 1, one byte past 64 KiB, and a body of exactly
  // 64 KiB is read further down.
  const Case cases[] = {
      {"/v11/register", 1u << 20, "请求内容过大"},
      {"/v11/login", 17u << 10, "请求内容过大"},
      {"/v11/refresh-token", 16u << 20, "请求内容过大"},
      {"/v11/log", (64u << 10) + 1, "事件数据过大"},
      {"/v11/convert-to-word", 9u << 20, "内容过长（最多 2 MB），请分段转换"},
      {"/v11/upload-avatar", 3u << 20, "图片大小不能超过2MB"},
  };
  for (const auto& c : cases) {
    // Only the head is sent: the refusal must not wait for a body.
    RawConnection client(service.port());
    ASSERT_TRUE(client.send(post_head(c.path, c.length)));
    const std::string answer = client.receive(30s);
    EXPECT_EQ(RawConnection::status_of(answer), 413) << c.path << "\n" << answer.substr(0, 200);
    // The envelope is the text after the first blank line that ends the head. It is parsed with
    // exceptions turned off.
    const json envelope = json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
    EXPECT_EQ(envelope.value("message", ""), c.message) << c.path;
    // The default is true, so an envelope without "success" fails this check instead of passing
    // it.
    EXPECT_EQ(envelope.value("success", true), false);
  }
  // The whole body, not JSON at all: refused for its size, not parsed.
  const Reply big = service.post_raw("/v11/register", std::string(1u << 20, 'x'), "text/plain");
  // The same 1 MiB that was refused from its head alone, now sent in full as plain text, is still
  // refused with 413 and not 400, so size is checked before content.
  EXPECT_EQ(big.status, 413);
  // At the limit it is read, and only then found malformed.
  EXPECT_EQ(service.post_raw("/v11/log", std::string(64u << 10, 'x'), "text/plain").status, 400);
}

TEST_F(RequestBounds, DeepJsonIsRefusedBeforeItIsParsed) {
  // This body is small, so the refusal comes from depth alone: "extra" sits one level under the
  // top object and adds 40 levels of arrays.
  const json refused[] = {
      {{"username", "deep01"},
       {"password", "secret123"},
       {"extra", json::parse(nested_arrays(40))}},
  };
  for (const auto& body : refused) {
    const Reply r = service.post("/v11/register", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.message(), "请求格式错误：JSON 嵌套过深");
  }
  // 5,000 levels in 10 KB: under the sign-up limit, over the depth limit.
  const Reply deep = service.post_raw("/v11/register", nested_arrays(5000), "application/json");
  EXPECT_EQ(deep.status, 400);
  EXPECT_EQ(deep.message(), "请求格式错误：JSON 嵌套过深");
  // The nesting goes top object, then properties, nested, "a" and the array [1,2], which is five
  // levels. So ordinary event data stays under the depth limit that refuses the cases above.
  const json usual{{"event", "desktop_convert"},
                   {"platform", 5},
                   {"properties", {{"device_id", "d"}, {"nested", {{"a", {1, 2}}}}}}};
  EXPECT_TRUE(service.post("/v11/log", usual).success());
}

TEST_F(RequestBounds, LargeBodiesAreReadOnlyForSomeoneAllowedToSendThem) {
  struct Case {
    std::string path;
    std::string extra_headers;
    std::string message;
  };
  const Case cases[] = {
      {"/v11/convert-to-word", "", "请先登录"},
      {"/v11/convert-to-excel", "Authorization: Bearer forged\r\n", "登录已过期，请重新登录"},
      {"/v11/save-word-template", "", "请先登录"},
      {"/user/profile/word-template", "X-Editor-Token: forged\r\n",
       "编辑页面已过期，请关闭后重新打开"},
  };
  for (const auto& c : cases) {
    RawConnection client(service.port());
    // Each head declares 3 MiB and sends no body. A 401 that arrives within the timeout shows that
    // credentials are checked before the server waits for the body.
    ASSERT_TRUE(client.send(post_head(c.path, 3u << 20, c.extra_headers)));
    const std::string answer = client.receive(30s);
    EXPECT_EQ(RawConnection::status_of(answer), 401) << c.path << "\n" << answer.substr(0, 200);
    // Only a substring is checked, because the raw answer still includes its head.
    EXPECT_NE(answer.find(c.message), std::string::npos) << c.path;
  }
  // With a valid token the same head waits for its body and is answered.
  const std::string body = json{{"answer", "# 标题\n\n" + std::string(100'000, 'a')}}.dump();
  RawConnection client(service.port());
  // The head and the body go out as two separate sends, so the answer depends on the server
  // reading the second one.
  ASSERT_TRUE(client.send(post_head("/v11/convert-to-md", body.size(),
                                    "Authorization: Bearer " + user.access_token + "\r\n")));
  ASSERT_TRUE(client.send(body));
  const std::string answer = client.receive(30s);
  EXPECT_EQ(RawConnection::status_of(answer), 200) << answer.substr(0, 300);
  EXPECT_NE(answer.find("转换成功"), std::string::npos);
}

TEST_F(RequestBounds, TemplateNestedTooDeepIsRefusedWhenSaved) {
  std::string styles =
      R"(<?xml version="1.0" encoding="UTF-8"?><w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)";
  // There are 300,000 opening tags of 5 bytes each, 1.5 MB, plus as many closing tags. The nesting
  // is that deep, but the document is well formed.
  for (int i = 0; i < 300000; ++i) styles += "<w:p>";
  for (int i = 0; i < 300000; ++i) styles += "</w:p>";
  styles += "</w:styles>";
  // The zip holds only a content-types entry and word/styles.xml, so the styles depth is the only
  // thing wrong with the document.
  auto docx = [](const std::string& styles_xml) {
    return make_zip({{"[Content_Types].xml", R"(<?xml version="1.0"?><Types/>)"},
                     {"word/styles.xml", styles_xml}});
  };
  const Reply deep = service.post(
      "/v11/save-word-template",
      {{"title", "很深的模板"}, {"docx_base64", base64_encode(docx(styles))}}, user.access_token);
  // The refusal arrives as a 200 reply whose envelope has success false, not as an HTTP error.
  EXPECT_EQ(deep.status, 200);
  EXPECT_FALSE(deep.success());
  EXPECT_EQ(deep.message(), kTemplateTooDeepMessage);
  // The refused template was not stored: the user's template list stays empty.
  EXPECT_TRUE(service.get("/v11/get-word-templates", user.access_token)
                  .envelope["data"]["userTemplates"]
                  .empty());
  // An ordinary uploaded document is still taken.
  EXPECT_TRUE(service
                  .post("/v11/save-word-template",
                        {{"title", "普通模板"}, {"docx_base64", base64_encode(foreign_docx())}},
                        user.access_token)
                  .success());
}

}  // namespace
}  // namespace quorv::service::test
