// Word files as a Word user expects them, read back from the produced .docx: the template's table
// header fill, A4 paper (with the margins of official documents for 公文仿宋), the title property,
// separate code blocks, and Mermaid blocks that cannot be drawn kept as code under a caption.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "docx_package.hpp"
#include "test_service.hpp"
#include "word_markdown.hpp"

namespace quorv::service::test {
namespace {

class WordOutputHttp : public ::testing::Test {
 protected:
  // No browser here: Mermaid blocks cannot be drawn, and PDFs have no print page.
  TestService service{[](ServiceOptions& o) {
    o.chromium = "/nonexistent/chromium";
    o.print_page_dir = "/nonexistent/print-page";
    o.daily_allowance = 1000;
  }};
  Session user = service.sign_up("wordout1");

  std::string word(const std::string& answer, const json& template_id = nullptr) {
    json body = {{"answer", answer}};
    if (!template_id.is_null()) body["templateId"] = template_id;
    const Reply reply = service.post("/v11/convert-to-word", body, user.access_token);
    EXPECT_TRUE(reply.success()) << reply.body;
    if (!reply.success()) return {};
    return service.fetch(reply.envelope["data"]["url"]).body;
  }
};

pugi::xml_document part(const std::string& docx, const std::string& name) {
  pugi::xml_document doc;
  const auto text = read_zip_entry(docx, name, 16u << 20);
  EXPECT_TRUE(text) << name;
  if (text) doc.load_buffer(text->data(), text->size());
  return doc;
}

// The fill of the header row as Word applies it: the document's table style, its first-row part.
std::string header_fill(const std::string& docx) {
  const auto document = part(docx, "word/document.xml");
  const auto table = document.select_node("//w:tbl/w:tblPr").node();
  const std::string style_id = table.child("w:tblStyle").attribute("w:val").value();
  EXPECT_STREQ(table.child("w:tblLook").attribute("w:firstRow").value(), "1");
  const auto styles = part(docx, "word/styles.xml");
  for (const auto& s : styles.select_nodes("//w:style[@w:type='table']")) {
    if (style_id != s.node().attribute("w:styleId").value()) continue;
    for (const auto& p : s.node().children("w:tblStylePr")) {
      if (std::string_view(p.attribute("w:type").value()) == "firstRow") {
        return p.child("w:tcPr").child("w:shd").attribute("w:fill").value();
      }
    }
  }
  return {};
}

TEST_F(WordOutputHttp, EveryOfficialTemplateShowsItsHeaderFillOnA4Paper) {
  const Reply list = service.get("/v11/get-word-templates", user.access_token);
  ASSERT_TRUE(list.success());
  const std::string answer = "# 表格\n\n| 甲 | 乙 |\n|---|---|\n| 1 | 2 |\n";
  std::vector<json> choices{nullptr};
  for (const auto& t : list.envelope["data"]["officialTemplates"]) choices.push_back(t["id"]);
  ASSERT_GE(choices.size(), 5u);
  for (const auto& id : choices) {
    SCOPED_TRACE(id.dump());
    const std::string docx = word(answer, id);
    std::string expected = "D9E2F3";  // the default template's
    for (const auto& t : list.envelope["data"]["officialTemplates"]) {
      if (t["id"] == id) expected = t["style"]["table_header_fill"];
    }
    EXPECT_EQ(header_fill(docx), expected);
    const auto document = part(docx, "word/document.xml");
    const auto size = document.select_node("/w:document/w:body/w:sectPr/w:pgSz").node();
    EXPECT_STREQ(size.attribute("w:w").value(), "11906");
    EXPECT_STREQ(size.attribute("w:h").value(), "16838");
  }
}

TEST_F(WordOutputHttp, OfficialDocumentTemplateHasTheMarginsOfOfficialDocuments) {
  const std::string docx = word("# 通知\n\n正文。\n", "official-document");
  const auto document = part(docx, "word/document.xml");
  const auto margins = document.select_node("/w:document/w:body/w:sectPr/w:pgMar").node();
  // 37 mm top, 35 mm bottom, 28 mm left, 26 mm right, in twentieths of a point.
  EXPECT_STREQ(margins.attribute("w:top").value(), "2098");
  EXPECT_STREQ(margins.attribute("w:bottom").value(), "1984");
  EXPECT_STREQ(margins.attribute("w:left").value(), "1587");
  EXPECT_STREQ(margins.attribute("w:right").value(), "1474");
}

TEST_F(WordOutputHttp, TitlePropertyIsTheFirstHeading) {
  const struct {
    const char* answer;
    const char* title;
  } cases[] = {
      {"前言一句。\n\n## 第二级 **标题** `x`\n\n# 一级\n", "第二级 标题 x"},
      {"# 季度总结：A&B <2024>\n\n正文\n", "季度总结：A&B <2024>"},
      {"没有标题的回答\n\n第二段\n", "没有标题的回答"},
  };
  for (const auto& c : cases) {
    const auto core = part(word(c.answer), "docProps/core.xml");
    EXPECT_EQ(std::string(core.first_child().child("dc:title").text().get()), c.title) << c.answer;
  }
}

TEST_F(WordOutputHttp, AdjacentCodeBlocksStaySeparateBoxes) {
  const std::string docx = word("```python\na = 1\n```\n```bash\necho hi\n```\n");
  const auto document = part(docx, "word/document.xml");
  std::vector<std::string> styles_in_order;
  for (const auto& p : document.select_nodes("/w:document/w:body/w:p")) {
    styles_in_order.push_back(p.node().child("w:pPr").child("w:pStyle").attribute("w:val").value());
  }
  // Word paints the shade over the space between two code paragraphs: an unshaded paragraph
  // has to stand between them.
  ASSERT_EQ(styles_in_order.size(), 3u);
  EXPECT_EQ(styles_in_order[0], "SourceCode");
  EXPECT_NE(styles_in_order[1], "SourceCode");
  EXPECT_EQ(styles_in_order[2], "SourceCode");
  const auto styles = part(docx, "word/styles.xml");
  const auto spacing =
      styles.select_node("//w:style[@w:styleId='SourceCode']/w:pPr/w:spacing").node();
  EXPECT_GT(spacing.attribute("w:after").as_int(), 0);
}

TEST_F(WordOutputHttp, MermaidThatCannotBeDrawnStaysCodeUnderACaption) {
  const std::string docx =
      word("# 图\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n```python\nx = 1\n```\n");
  const auto document = read_zip_entry(docx, "word/document.xml", 16u << 20);
  ASSERT_TRUE(document);
  EXPECT_NE(document->find(kDiagramNotDrawnCaption), std::string::npos);
  EXPECT_NE(document->find("graph TD"), std::string::npos);
  EXPECT_EQ(document->find("<pic:pic"), std::string::npos);
}

TEST_F(WordOutputHttp, PdfAndPictureWithoutThePrintPageAreRefusedClearly) {
  for (const auto& [format, message] : {std::pair{"pdf", "PDF 转换暂不可用，请先选择其他格式"},
                                        std::pair{"image", "图片转换暂不可用，请先选择其他格式"}}) {
    const Reply reply = service.post(std::string("/v11/convert-to-") + format,
                                     {{"answer", "# 标题"}}, user.access_token);
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.success());
    EXPECT_EQ(reply.message(), message);
  }
}

}  // namespace
}  // namespace quorv::service::test
