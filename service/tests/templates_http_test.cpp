// Official and user templates, ownership, the editor page and its form, uploaded documents.
#include <gtest/gtest.h>

#include <set>

#include "crypto.hpp"
#include "docx_fixture.hpp"
#include "docx_package.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

// Each test gets a fresh service with two users. service is declared before owner and stranger, so
// it is built before their sign_up calls run.
class TemplatesHttp : public ::testing::Test {
 protected:
  TestService service;
  Session owner = service.sign_up("owner1");
  Session stranger = service.sign_up("stranger1");

  // Returns the saved template's numeric id, or 0 after recording a non-fatal failure, so a broken
  // save shows up in the calling test instead of aborting it.
  std::int64_t save(const json& body, const std::string& token) {
    const Reply r = service.post("/v11/save-word-template", body, token);
    EXPECT_TRUE(r.success()) << r.body;
    return r.success() ? r.envelope["data"]["id"].get<std::int64_t>() : 0;
  }
  // Opens the editor page with a fresh one-time login token and reads its session token.
  std::string open_editor(const std::string& token, const std::string& extra = {}) {
    // Each editor visit needs its own login token for the desktop source.
    const Reply login = service.post("/v11/get-login-token", {{"source", "desktop"}}, token);
    const std::string page =
        service
            .get(
                "/user/profile/set-word-template-simple?source=desktop&"
                "login_token=" +
                login.envelope["data"]["login_token"].get<std::string>() + extra)
            .body;
    // The session token is the text between `"editorToken":"` and the next quote. For a page
    // containing `"editorToken":"abc"` the substring starts at 'a' and has length 3. A page
    // without the key, such as a refusal, yields an empty string.
    const std::string key = "\"editorToken\":\"";
    const auto at = page.find(key);
    if (at == std::string::npos) return {};
    return page.substr(at + key.size(), page.find('"', at + key.size()) - at - key.size());
  }
};

// Official templates have string ids and each must differ from the others by font or heading
// colour. User templates are listed only to their owner, and a request without a token is answered
// 401.
TEST_F(TemplatesHttp, ListsOfficialTemplatesAndOnlyTheUsersOwn) {
  save({{"title", "我的模板"}, {"style", {{"heading_color", "#123456"}}}}, owner.access_token);
  const Reply list = service.get("/v11/get-word-templates", owner.access_token);
  ASSERT_TRUE(list.success());
  const json& official = list.envelope["data"]["officialTemplates"];
  ASSERT_GE(official.size(), 3u);
  std::set<std::string> fonts;
  for (const auto& t : official) {
    EXPECT_TRUE(t["id"].is_string());
    EXPECT_FALSE(t["name"].get<std::string>().empty());
    fonts.insert(t["style"]["east_asian_font"].get<std::string>() +
                 t["style"]["heading_color"].get<std::string>());
  }
  EXPECT_EQ(fonts.size(), official.size()) << "official templates look alike";
  const json& mine = list.envelope["data"]["userTemplates"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["title"], "我的模板");
  // The colour was saved as "#123456" and is listed without its leading '#'.
  EXPECT_EQ(mine[0]["style"]["heading_color"], "123456");
  EXPECT_TRUE(service.get("/v11/get-word-templates", stranger.access_token)
                  .envelope["data"]["userTemplates"]
                  .empty());
  EXPECT_EQ(service.get("/v11/get-word-templates").status, 401);
}

// The template id is accepted both as a JSON number and as a numeric string, and both forms must
// put the colour and East Asian font into word/styles.xml.
TEST_F(TemplatesHttp, AUsersTemplateStylesTheirDocumentsAndNobodyElses) {
  const auto id = save(
      {{"title", "红标题"}, {"style", {{"heading_color", "AA1122"}, {"east_asian_font", "KaiTi"}}}},
      owner.access_token);
  for (const json& template_id : {json(id), json(std::to_string(id))}) {
    const Reply r = service.post("/v11/convert-to-word",
                                 {{"answer", "# 标题\n\n正文"}, {"templateId", template_id}},
                                 owner.access_token);
    ASSERT_TRUE(r.success()) << r.body;
    const auto styles =
        read_zip_entry(service.fetch(r.envelope["data"]["url"]).body, "word/styles.xml", 8u << 20);
    ASSERT_TRUE(styles);
    EXPECT_NE(styles->find("AA1122"), std::string::npos);
    EXPECT_NE(styles->find("w:eastAsia=\"KaiTi\""), std::string::npos);
  }
  // Another account using the same id gets the same answer as for a deleted template.
  const Reply foreign = service.post(
      "/v11/convert-to-word", {{"answer", "# 标题"}, {"templateId", id}}, stranger.access_token);
  EXPECT_FALSE(foreign.success());
  EXPECT_EQ(foreign.message(), "所选模板不存在或已被删除，请重新选择模板");
}

// A refused delete is reported inside the envelope with HTTP 200, not through the status code.
// Only a malformed id (an object) gives 400, and a missing token gives 401.
TEST_F(TemplatesHttp, OnlyTheOwnerDeletes) {
  const auto id = save({{"title", "待删除"}}, owner.access_token);
  const Reply refused =
      service.post("/v11/delete-word-template", {{"template_id", id}}, stranger.access_token);
  EXPECT_EQ(refused.status, 200);
  EXPECT_FALSE(refused.success());
  EXPECT_EQ(service.get("/v11/get-word-templates", owner.access_token)
                .envelope["data"]["userTemplates"]
                .size(),
            1u);
  // A non-numeric string id is refused for a user's delete.
  EXPECT_FALSE(
      service
          .post("/v11/delete-word-template", {{"template_id", "business-blue"}}, owner.access_token)
          .success());
  EXPECT_EQ(
      service
          .post("/v11/delete-word-template", {{"template_id", json::object()}}, owner.access_token)
          .status,
      400);
  EXPECT_EQ(service.post("/v11/delete-word-template", {{"template_id", id}}).status, 401);

  EXPECT_TRUE(service.post("/v11/delete-word-template", {{"template_id", id}}, owner.access_token)
                  .success());
  EXPECT_TRUE(service.get("/v11/get-word-templates", owner.access_token)
                  .envelope["data"]["userTemplates"]
                  .empty());
  // Deleting twice fails the second time, and the deleted id can no longer style a conversion.
  EXPECT_FALSE(service.post("/v11/delete-word-template", {{"template_id", id}}, owner.access_token)
                   .success());
  EXPECT_FALSE(
      service
          .post("/v11/convert-to-word", {{"answer", "# x"}, {"templateId", id}}, owner.access_token)
          .success());
}

// The page may send messages only to the listed program origins, never with a wildcard target. Its
// scripts run under a nonce-based Content-Security-Policy.
TEST_F(TemplatesHttp, EditorPagePostsOnlyToTheProgramsOrigins) {
  const Reply login =
      service.post("/v11/get-login-token", {{"source", "desktop"}}, owner.access_token);
  const Reply page =
      service.get("/user/profile/set-word-template-simple?source=desktop&login_token=" +
                  login.envelope["data"]["login_token"].get<std::string>());
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("\"origins\":[\"quorvix://localhost\",\"https://quorvix.localhost\"]"),
            std::string::npos);
  EXPECT_EQ(page.body.find("postMessage(message, \"*\")"), std::string::npos);
  EXPECT_NE(page.body.find("template_saved_and_use"), std::string::npos);
  const auto csp = page.headers.find("Content-Security-Policy");
  ASSERT_NE(csp, page.headers.end());
  EXPECT_NE(csp->second.find("script-src 'nonce-"), std::string::npos);
}

// Forms are sent as multipart items of name, value, file name and content type. The editor token
// is the page's session, and an id field turns a create into an edit.
TEST_F(TemplatesHttp, EditorFormCreatesAndEditsWithItsSession) {
  const std::string session = open_editor(owner.access_token);
  ASSERT_FALSE(session.empty());
  const Reply created =
      service.post_form("/user/profile/word-template", {{"editor_token", session, "", ""},
                                                        {"title", " 周报 ", "", ""},
                                                        {"body_font", "Arial", "", ""},
                                                        {"east_asian_font", "SimSun", "", ""},
                                                        {"body_size", "12", "", ""},
                                                        {"heading_color", "2e7d32", "", ""},
                                                        {"line_spacing", "1.5", "", ""}});
  ASSERT_TRUE(created.success()) << created.body;
  const auto id = created.envelope["data"]["id"].get<std::int64_t>();

  // Editing needs a session opened with the template's id in the page address.
  const std::string edit_session = open_editor(owner.access_token, "&id=" + std::to_string(id));
  ASSERT_FALSE(edit_session.empty());
  const Reply edited =
      service.post_form("/user/profile/word-template", {{"editor_token", edit_session, "", ""},
                                                        {"id", std::to_string(id), "", ""},
                                                        {"title", "周报v2", "", ""}});
  EXPECT_TRUE(edited.success()) << edited.body;
  const json mine =
      service.get("/v11/get-word-templates", owner.access_token).envelope["data"]["userTemplates"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["title"], "周报v2");

  struct Case {
    httplib::MultipartFormDataItems form;
    int status;
    std::string message;
  };
  // The first session is reused after the create and the edit, and all but the forged token fail
  // validation rather than expiry. So a session stays usable for several posts. Only the forged
  // token gives 401; the rest are refused with 200 and a message.
  const Case cases[] = {
      {{{"editor_token", "forged", "", ""}, {"title", "x", "", ""}},
       401,
       "编辑页面已过期，请关闭后重新打开"},
      {{{"editor_token", session, "", ""}, {"title", "  ", "", ""}}, 200, "请填写模板名称"},
      {{{"editor_token", session, "", ""}, {"title", std::string(31 * 3, 'a'), "", ""}},
       200,
       "模板名称不能超过30个字符"},
      {{{"editor_token", session, "", ""}, {"title", "x", "", ""}, {"body_size", "300", "", ""}},
       200,
       "模板设置无效：body_size"},
      {{{"editor_token", session, "", ""},
        {"title", "x", "", ""},
        {"heading_color", "red", "", ""}},
       200,
       "模板设置无效：heading_color"},
      {{{"editor_token", session, "", ""},
        {"title", "x", "", ""},
        {"docx", "PK-not-a-zip", "t.docx", "application/octet-stream"}},
       200,
       "请上传有效的 Word 文档（.docx）"},
  };
  // Every case must fail in the envelope and carry its exact message.
  for (const auto& c : cases) {
    const Reply r = service.post_form("/user/profile/word-template", c.form);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_FALSE(r.success());
    EXPECT_EQ(r.message(), c.message);
  }
  // Someone else's session cannot edit this template.
  const Reply hijack = service.post_form(
      "/user/profile/word-template", {{"editor_token", open_editor(stranger.access_token), "", ""},
                                      {"id", std::to_string(id), "", ""},
                                      {"title", "占用", "", ""}});
  EXPECT_FALSE(hijack.success());
  EXPECT_EQ(hijack.message(), "模板不存在或无权编辑");
  // Nor open it in the editor.
  const Reply login =
      service.post("/v11/get-login-token", {{"source", "desktop"}}, stranger.access_token);
  // The stranger's login token with the owner's id gets 404, and the owner still has exactly one
  // template afterwards.
  EXPECT_EQ(service
                .get("/user/profile/set-word-template-simple?login_token=" +
                     login.envelope["data"]["login_token"].get<std::string>() +
                     "&id=" + std::to_string(id))
                .status,
            404);
  EXPECT_EQ(service.get("/v11/get-word-templates", owner.access_token)
                .envelope["data"]["userTemplates"]
                .size(),
            1u);
}

// An uploaded .docx is sent as base64 in docx_base64. The document's own styles stay, and styles
// it lacks (block quote, table borders) are added. Reading the result back through pandoc checks
// that heading, code and body text all survive.
TEST_F(TemplatesHttp, UploadedDocumentKeepsItsStylesAndGainsTheMissingOnes) {
  const std::string upload = foreign_docx();
  const auto id =
      save({{"title", "上传的"}, {"docx_base64", base64_encode(upload)}}, owner.access_token);
  ASSERT_GT(id, 0);
  const std::string answer =
      "# 大标题\n\n> 引用\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nlet a = 1;\n```\n\n中文正文";
  const Reply r = service.post("/v11/convert-to-word", {{"answer", answer}, {"templateId", id}},
                               owner.access_token);
  ASSERT_TRUE(r.success()) << r.body;
  const std::string docx = service.fetch(r.envelope["data"]["url"]).body;
  const auto styles = read_zip_entry(docx, "word/styles.xml", 8u << 20);
  ASSERT_TRUE(styles);
  EXPECT_NE(styles->find("AA0000"), std::string::npos) << "the document's own heading colour stays";
  EXPECT_NE(styles->find("w:styleId=\"BlockText\""), std::string::npos);
  EXPECT_NE(styles->find("w:tblBorders"), std::string::npos);
  EXPECT_EQ(styles->find("w:eastAsiaTheme"), std::string::npos);
  const std::string markdown = docx_as_markdown(docx);
  EXPECT_NE(markdown.find("# 大标题"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("let a = 1;"), std::string::npos);
  EXPECT_NE(markdown.find("中文正文"), std::string::npos);

  // Editing the settings later keeps the uploaded document.
  EXPECT_EQ(save({{"id", id}, {"title", "上传的2"}}, owner.access_token), id);
  EXPECT_TRUE(service.get("/v11/get-word-templates", owner.access_token)
                  .envelope["data"]["userTemplates"][0]["has_upload"]);
}

}  // namespace
}  // namespace quorv::service::test
