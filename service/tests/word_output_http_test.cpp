// Word files as a Word user expects them, read back from the produced .docx: the template's table
// header fill, A4 paper (with the margins of official documents for 公文仿宋), the title property,
// separate code blocks, and Mermaid blocks that cannot be drawn kept as code under a caption.
#include <algorithm>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "docx_package.hpp"
#include "test_service.hpp"
#include "word_markdown.hpp"

namespace quorv::service::test {
namespace {

// Each test gets its own TestService and user; the members are built in declaration order, so
// service exists before sign_up uses it.
class WordOutputHttp : public ::testing::Test {
 protected:
  // No browser here: Mermaid blocks cannot be drawn, and PDFs have no print page.
  TestService service{[](ServiceOptions& o) {
    // The path and folder below do not exist, so no diagram can be drawn and no PDF or picture
    // page can be printed.
    o.chromium = "/nonexistent/chromium";
    o.print_page_dir = "/nonexistent/print-page";
    o.daily_allowance = 1000;
  }};
  // Every request in the tests below carries this user's access token.
  Session user = service.sign_up("wordout1");

  // Posts the answer to convert-to-word and returns the raw .docx bytes fetched from the returned
  // data.url. A null template_id leaves templateId out, which selects the default template. A
  // failed conversion records a non-fatal failure and returns an empty string, so later part()
  // reads fail too instead of crashing.
  std::string word(const std::string& answer, const json& template_id = nullptr) {
    json body = {{"answer", answer}};
    if (!template_id.is_null()) body["templateId"] = template_id;
    const Reply reply = service.post("/v11/convert-to-word", body, user.access_token);
    EXPECT_TRUE(reply.success()) << reply.body;
    if (!reply.success()) return {};
    return service.fetch(reply.envelope["data"]["url"]).body;
  }
};

// Parses one entry of the .docx zip, with a size cap of 16 << 20 = 16,777,216 bytes. A missing
// entry fails the expectation and returns an empty document. Queries on it then find null nodes,
// whose attribute values read as "", so the test fails on its values rather than crashing.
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
  // Only the first table's properties are read; the tests that use this helper build one table.
  const auto table = document.select_node("//w:tbl/w:tblPr").node();
  const std::string style_id = table.child("w:tblStyle").attribute("w:val").value();
  // Word applies a style's firstRow formatting only when tblLook turns firstRow on, so the fill
  // below would not show without it.
  EXPECT_STREQ(table.child("w:tblLook").attribute("w:firstRow").value(), "1");
  const auto styles = part(docx, "word/styles.xml");
  // The table style is matched by id; inside it, the fill comes from the tcPr shading of the
  // tblStylePr with type firstRow.
  for (const auto& s : styles.select_nodes("//w:style[@w:type='table']")) {
    if (style_id != s.node().attribute("w:styleId").value()) continue;
    for (const auto& p : s.node().children("w:tblStylePr")) {
      if (std::string_view(p.attribute("w:type").value()) == "firstRow") {
        return p.child("w:tcPr").child("w:shd").attribute("w:fill").value();
      }
    }
  }
  // No matching style or first-row part gives "", which never equals an expected fill.
  return {};
}

TEST_F(WordOutputHttp, EveryOfficialTemplateShowsItsHeaderFillOnA4Paper) {
  const Reply list = service.get("/v11/get-word-templates", user.access_token);
  ASSERT_TRUE(list.success());
  const std::string answer = "# 表格\n\n| 甲 | 乙 |\n|---|---|\n| 1 | 2 |\n";
  // The leading null stands for the default template, so the choices are the default plus every
  // listed official template.
  std::vector<json> choices{nullptr};
  for (const auto& t : list.envelope["data"]["officialTemplates"]) choices.push_back(t["id"]);
  // At least five choices: the default and four or more official templates.
  ASSERT_GE(choices.size(), 5u);
  for (const auto& id : choices) {
    SCOPED_TRACE(id.dump());
    const std::string docx = word(answer, id);
    std::string expected = "D9E2F3";  // the default template's
    for (const auto& t : list.envelope["data"]["officialTemplates"]) {
      // An official template's expected fill is the one the listing itself advertises, so the
      // document is compared with the service's own description.
      if (t["id"] == id) expected = t["style"]["table_header_fill"];
    }
    EXPECT_EQ(header_fill(docx), expected);
    const auto document = part(docx, "word/document.xml");
    const auto size = document.select_node("/w:document/w:body/w:sectPr/w:pgSz").node();
    // A4 in twentieths of a point: 210 by 297 mm gives 11906 by 16838.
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
  // For example, 35 mm is 35 / 25.4 × 1440 = 1984.25 twentieths, which gives 1984; 37 mm likewise
  // gives 2097.6, so 2098.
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
    // first_child() is the core properties root element; dc:title is a direct child of it.
    const auto core = part(word(c.answer), "docProps/core.xml");
    EXPECT_EQ(std::string(core.first_child().child("dc:title").text().get()), c.title) << c.answer;
  }
}

TEST_F(WordOutputHttp, AdjacentCodeBlocksStaySeparateBoxes) {
  // No blank line between the two fences, so the blocks are adjacent in the answer.
  const std::string docx = word("```python\na = 1\n```\n```bash\necho hi\n```\n");
  const auto document = part(docx, "word/document.xml");
  std::vector<std::string> styles_in_order;
  for (const auto& p : document.select_nodes("/w:document/w:body/w:p")) {
    // A paragraph without pStyle contributes "", which also counts as not SourceCode.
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
  // Space after code paragraphs is set in the SourceCode style itself, not per paragraph.
  EXPECT_GT(spacing.attribute("w:after").as_int(), 0);
}

TEST_F(WordOutputHttp, MermaidThatCannotBeDrawnStaysCodeUnderACaption) {
  const std::string docx =
      word("# 图\n\n```mermaid\ngraph TD\n  A --> B\n```\n\n```python\nx = 1\n```\n");
  // Searched as raw XML text. "graph TD" needs no escaping, unlike the "-->" line, which would
  // appear as "--&gt;".
  const auto document = read_zip_entry(docx, "word/document.xml", 16u << 20);
  ASSERT_TRUE(document);
  EXPECT_NE(document->find(kDiagramNotDrawnCaption), std::string::npos);
  EXPECT_NE(document->find("graph TD"), std::string::npos);
  // No picture element anywhere, so the diagram was not replaced by an image.
  EXPECT_EQ(document->find("<pic:pic"), std::string::npos);
}

// The fixture has no print page, so both formats must be refused.
TEST_F(WordOutputHttp, PdfAndPictureWithoutThePrintPageAreRefusedClearly) {
  for (const auto& [format, message] : {std::pair{"pdf", "PDF 转换暂不可用，请先选择其他格式"},
                                        std::pair{"image", "图片转换暂不可用，请先选择其他格式"}}) {
    const Reply reply = service.post(std::string("/v11/convert-to-") + format,
                                     {{"answer", "# 标题"}}, user.access_token);
    // A refusal is an HTTP 200 whose envelope reports failure, with the message given for each
    // format.
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.success());
    EXPECT_EQ(reply.message(), message);
  }
}

// Everything Word shows as text: runs, formulas and field results, in document order.
std::string visible_text(const pugi::xml_document& doc) {
  std::string text;
  // w:t holds runs and field results, m:t the text of formulas. Field codes in w:instrText are
  // left out.
  for (const auto& t : doc.select_nodes("//w:t | //m:t")) text += t.node().text().get();
  return text;
}

TEST_F(WordOutputHttp, LinkBeforeChineseTextKeepsTheParagraphsMathAndFootnote) {
  const std::string docx = word(
      "参见[文档](https://example.com/a)，损失为 $L(w)=\\sum_i w_i$[^ref]。"
      "另见 https://example.com/x，以及 www.example.org。\n\n[^ref]: 来源说明。\n");
  const auto document = part(docx, "word/document.xml");
  const std::string text = visible_text(document);
  // No dollar sign left means the formula became math instead of staying as text.
  EXPECT_EQ(text.find('$'), std::string::npos) << text;
  // The footnote reference became a footnote, not literal text.
  EXPECT_EQ(text.find("[^ref]"), std::string::npos) << text;
  EXPECT_TRUE(document.select_node("//m:oMath"));
  // The full-width comma right after the bare address is kept as text, not swallowed into the
  // link.
  EXPECT_NE(text.find("，以及"), std::string::npos) << text;
  EXPECT_NE(visible_text(part(docx, "word/footnotes.xml")).find("来源说明。"), std::string::npos);
  // Bare addresses are links that end where the address ends.
  std::vector<std::string> targets;
  const auto relationships = part(docx, "word/_rels/document.xml.rels");
  for (const auto& r : relationships.select_nodes("//Relationship")) {
    if (std::string_view(r.node().attribute("TargetMode").value()) == "External") {
      targets.push_back(r.node().attribute("Target").value());
    }
  }
  // Sorted, so the check does not depend on relationship order.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"http://www.example.org", "https://example.com/a",
                                               "https://example.com/x"}));
}

TEST_F(WordOutputHttp, TablesAreSizedFromTheirContentAndKeepRowsWhole) {
  const std::string docx = word(
      "| 序号 | 卡号 | 金额 | 说明 |\n|---|---|---:|---|\n"
      "| 1 | 6222021234567890123 | 1,284,530.75 | "
      "这一段说明文字比较长，需要在单元格里换行才能放得下，其他列不应因此被挤得折断数字 |\n"
      "| 2 | 6222 | 30.75 | 短 |\n");
  const auto document = part(docx, "word/document.xml");
  const auto table = document.select_node("//w:tbl").node();
  // Fixed layout makes Word use the grid widths as given instead of resizing columns itself.
  EXPECT_STREQ(table.child("w:tblPr").child("w:tblLayout").attribute("w:type").value(), "fixed");
  std::vector<int> widths;
  for (auto col : table.child("w:tblGrid").children("w:gridCol")) {
    widths.push_back(col.attribute("w:w").as_int());
  }
  ASSERT_EQ(widths.size(), 4u);
  const auto section = document.select_node("/w:document/w:body/w:sectPr").node();
  // The usable width is the page width minus the left and right margins of the produced section.
  const int text_width = section.child("w:pgSz").attribute("w:w").as_int() -
                         section.child("w:pgMar").attribute("w:left").as_int() -
                         section.child("w:pgMar").attribute("w:right").as_int();
  int total = 0;
  for (int w : widths) total += w;
  EXPECT_LE(total, text_width);
  // The columns fill the text width, up to 20 twentieths lost to rounding.
  EXPECT_GE(total, text_width - 20);
  // Digits are up to 0.6 em wide, CJK characters 1 em, and a cell has 216 twips of margins: the
  // 19-digit number and the amount are never broken, nor is the short "序号".
  const double em = part(docx, "word/styles.xml")
                        .select_node("//w:docDefaults/w:rPrDefault/w:rPr/w:sz")
                        .node()
                        .attribute("w:val")
                        .as_double() *
                    10;
  ASSERT_GT(em, 0);
  // With em 210, 19 digits need 19 × 0.6 × 210 + 216 = 2610.
  EXPECT_GT(widths[1], 19 * 0.6 * em + 216);
  // "1,284,530.75" has 12 characters: 12 × 0.6 × 210 + 216 = 1728 at em 210.
  EXPECT_GT(widths[2], 12 * 0.6 * em + 216);
  // Two CJK characters: 2 × 210 + 216 = 636 at em 210.
  EXPECT_GT(widths[0], 2 * em + 216);
  // The short column does not get a quarter of the page; the long text gets what is left.
  EXPECT_LT(widths[0], text_width / 8);
  EXPECT_GT(widths[3], text_width / 4);
  bool header = true;
  // Every row must not split across pages; only the first row is marked as a header, the row Word
  // repeats on each page.
  for (auto row : table.children("w:tr")) {
    EXPECT_TRUE(row.child("w:trPr").child("w:cantSplit"));
    EXPECT_EQ(static_cast<bool>(row.child("w:trPr").child("w:tblHeader")), header);
    header = false;
    auto cell = row.child("w:tc");
    // The first cell's own width must match the first grid column, so cell widths and grid agree.
    EXPECT_EQ(cell.child("w:tcPr").child("w:tcW").attribute("w:w").as_int(), widths[0]);
  }
}

TEST_F(WordOutputHttp, FooterShowsPageNumbers) {
  const std::string docx = word("# 标题\n\n正文。\n");
  const auto document = part(docx, "word/document.xml");
  // The footer is reached from the body's section properties through a relationship id.
  const auto reference =
      document.select_node("/w:document/w:body/w:sectPr/w:footerReference").node();
  ASSERT_TRUE(reference);
  const std::string id = reference.attribute("r:id").value();
  std::string target;
  const auto relationships = part(docx, "word/_rels/document.xml.rels");
  for (const auto& r : relationships.select_nodes("//Relationship")) {
    // The relationship whose Id matches gives the footer's path relative to word/.
    if (id == r.node().attribute("Id").value()) target = r.node().attribute("Target").value();
  }
  ASSERT_FALSE(target.empty());
  const auto footer = part(docx, "word/" + target);
  std::string fields;
  // Field codes live in instrText; PAGE and NUMPAGES give the page number and page count.
  for (const auto& t : footer.select_nodes("//w:instrText")) fields += t.node().text().get();
  EXPECT_NE(fields.find("PAGE"), std::string::npos);
  EXPECT_NE(fields.find("NUMPAGES"), std::string::npos);
  const auto types = read_zip_entry(docx, "[Content_Types].xml", 1u << 20);
  ASSERT_TRUE(types);
  // Every package part needs a content type, so the footer's part name must appear in
  // [Content_Types].xml.
  EXPECT_NE(types->find("/word/" + target), std::string::npos);
}

TEST_F(WordOutputHttp, FormulasKeepTheirTagAndDropColoursCleanly) {
  const std::string docx = word(
      "$$E=mc^2 \\tag{3}$$\n\n"
      "$$\\color{red}{x} + \\textcolor{blue}{y} + \\colorbox{yellow}{z} + {\\color{green} u}$$\n\n"
      "行内 $a \\color{red} b$ 结束\n");
  const auto document = part(docx, "word/document.xml");
  // Two display formulas and one inline formula give three math objects.
  EXPECT_EQ(document.select_nodes("//m:oMath").size(), 3u);
  const std::string text = visible_text(document);
  // No backslash left means no LaTeX command stayed as visible text.
  EXPECT_EQ(text.find('\\'), std::string::npos) << text;
  EXPECT_EQ(text.find("red"), std::string::npos) << text;
  // The \tag{3} is shown as (3).
  EXPECT_NE(text.find("(3)"), std::string::npos) << text;
  // The colour commands go, but their arguments stay.
  for (const char* kept : {"x", "y", "z", "u", "b"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept;
  }
}

TEST_F(WordOutputHttp, ThinkingIsALabelledQuietBoxAndNestedQuotesStayNested) {
  const std::string docx =
      word("```thinking\n先分析题意\n再列出公式\n```\n\n> 外层引用\n>\n> > 内层引用\n\n正文\n");
  const auto document = part(docx, "word/document.xml");
  std::vector<std::pair<std::string, std::string>> paragraphs;
  for (const auto& p : document.select_nodes("/w:document/w:body/w:p")) {
    std::string text;
    // Only w:t is joined here, so formula text and line breaks add nothing to a paragraph's text.
    for (const auto& t : p.node().select_nodes(".//w:t")) text += t.node().text().get();
    paragraphs.emplace_back(p.node().child("w:pPr").child("w:pStyle").attribute("w:val").value(),
                            text);
  }
  ASSERT_GE(paragraphs.size(), 5u);
  // The thinking block opens with a label paragraph in the same Thinking style.
  EXPECT_EQ(paragraphs[0], (std::pair<std::string, std::string>{"Thinking", "思考过程"}));
  // Both lines of the block sit in one paragraph; whatever separates them is not a w:t.
  EXPECT_EQ(paragraphs[1],
            (std::pair<std::string, std::string>{"Thinking", "先分析题意再列出公式"}));
  // The outer quote's first paragraph is BlockText; the empty ">" line adds no paragraph before
  // the inner quote.
  EXPECT_EQ(paragraphs[2].first, "BlockText");
  EXPECT_EQ(paragraphs[3], (std::pair<std::string, std::string>{"Quote2", "内层引用"}));
  const auto styles = part(docx, "word/styles.xml");
  const auto thinking = styles.select_node("//w:style[@w:styleId='Thinking']").node();
  EXPECT_TRUE(thinking.child("w:pPr").child("w:pBdr").child("w:left"));
  EXPECT_STREQ(thinking.child("w:rPr").child("w:color").attribute("w:val").value(), "666666");
  const auto quote = styles.select_node("//w:style[@w:styleId='Quote2']").node();
  // The nested quote style is based on the outer one and indents further than it.
  EXPECT_STREQ(quote.child("w:basedOn").attribute("w:val").value(), "BlockText");
  const auto outer = styles.select_node("//w:style[@w:styleId='BlockText']/w:pPr/w:ind").node();
  EXPECT_GT(quote.child("w:pPr").child("w:ind").attribute("w:left").as_int(),
            outer.attribute("w:left").as_int());
}

}  // namespace
}  // namespace quorv::service::test
