// Excel files read back cell by cell: long digit runs and codes stay text without Excel's warning,
// numbers keep their separators and decimals as formats, links are hyperlinks, emphasis is rich
// text, and the text around the tables is on a first sheet "说明".
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>

#include "docx_package.hpp"
#include "test_service.hpp"

namespace quorv::service::test {
namespace {

// The two body rows test one rule per column. An 18-digit run, a 19-digit run and the leading-zero
// code stay text. The amounts are grouped numbers with at most two decimals, and the shares are
// percentages with at most one decimal. One link is written in Markdown and one is a bare address,
// and the notes mix bold and italic with plain text. The heading names the table's sheet; the
// paragraphs before and after the table go to the first sheet.
constexpr const char* kAnswer = R"MD(# 客户名单

以下为本季度客户信息，金额单位为元。

| 姓名 | 身份证号 | 编号 | 金额 | 占比 | 官网 | 备注 |
|---|---|---|---|---|---|---|
| 张三 | 110101199003071234 | 007 | 1,250,000 | 12.5% | [官网](https://example.com/a) | 重点**客户**，*加急* |
| 李四 | 6222021234567890123 | 010 | 980.50 | 3% | https://b.example/x | **全部加粗** |

表格之后的总结。
)MD";

// Reads a produced workbook from its zip bytes with pugixml. The shared strings, styles and
// workbook parts are parsed once, in the constructor. Sheets are parsed on first use and kept in
// sheets_, keyed by the same 1-based number that names their part, sheetN.xml.
class Xlsx {
 public:
  // Each load asserts that its part exists. If a part is missing, the test fails and that document
  // stays empty, so later lookups find empty nodes.
  explicit Xlsx(std::string bytes) : bytes_(std::move(bytes)) {
    load(strings_, "xl/sharedStrings.xml");
    load(styles_, "xl/styles.xml");
    load(workbook_, "xl/workbook.xml");
  }

  // Names come out in the document order of the sheet elements, which is the tab order the
  // equality checks compare against.
  std::vector<std::string> sheet_names() const {
    std::vector<std::string> names;
    for (const auto& s : workbook_.select_nodes("//sheet"))
      names.push_back(s.node().attribute("name").value());
    return names;
  }

  // An absent reference yields an empty node, which converts to false; the notes test finds the
  // last row by relying on that.
  pugi::xml_node cell(int sheet, const std::string& ref) {
    auto& doc = sheet_doc(sheet);
    return doc.select_node(("//c[@r='" + ref + "']").c_str()).node();
  }
  // A shared-string cell's whole text.
  std::string text(int sheet, const std::string& ref) {
    const auto c = cell(sheet, ref);
    // Only shared-string cells are read this way; a number or inline-string cell fails here, with
    // its reference printed.
    EXPECT_STREQ(c.attribute("t").value(), "s") << ref;
    std::string all;
    // Every t element under the item is joined, including those inside rich-text runs, so a cell
    // with bold and italic stretches reads as its plain text.
    for (const auto& t : string_item(c).select_nodes(".//t")) all += t.node().text().get();
    return all;
  }
  pugi::xml_node string_item(pugi::xml_node c) {
    // The v child is a zero-based index into the si items, so index 2 selects the third si. The
    // counter advances only on si elements, and an index past the end returns an empty node.
    const int index = c.child("v").text().as_int();
    return strings_.first_child().find_child([&, i = 0](pugi::xml_node n) mutable {
      return std::string_view(n.name()) == "si" && i++ == index;
    });
  }
  std::string number_format(pugi::xml_node c) {
    // The s attribute is a zero-based index into cellXfs and counts as 0 when absent, while XPath
    // positions start at 1; style 3 therefore reads xf[4].
    const int style = c.attribute("s").as_int();
    const auto xf =
        styles_.select_node(("/styleSheet/cellXfs/xf[" + std::to_string(style + 1) + "]").c_str())
            .node();
    const int id = xf.attribute("numFmtId").as_int();
    // Built-in format ids have no numFmt entry in styles.xml, so the ones these tests meet are
    // spelled out here. Any other id is looked up as a custom format, which is how 0.0% is found.
    static const std::map<int, std::string> kBuiltIn = {
        {0, "General"},  {1, "0"},  {2, "0.00"},  {3, "#,##0"},
        {4, "#,##0.00"}, {9, "0%"}, {10, "0.00%"}};
    if (const auto it = kBuiltIn.find(id); it != kBuiltIn.end()) return it->second;
    return styles_.select_node(("//numFmt[@numFmtId='" + std::to_string(id) + "']").c_str())
        .node()
        .attribute("formatCode")
        .value();
  }
  bool wraps(pugi::xml_node c) {
    const int style = c.attribute("s").as_int();
    const auto xf =
        styles_.select_node(("/styleSheet/cellXfs/xf[" + std::to_string(style + 1) + "]").c_str())
            .node();
    // A missing alignment element or wrapText attribute reads as false.
    return xf.child("alignment").attribute("wrapText").as_bool();
  }
  // The target of the hyperlink on `ref`, or empty.
  std::string hyperlink(int sheet, const std::string& ref) {
    const auto link =
        sheet_doc(sheet).select_node(("//hyperlink[@ref='" + ref + "']").c_str()).node();
    // Links within the workbook carry a location and no relationship. The leading # sets them
    // apart from web targets, as in #'客户名单'!A1.
    if (!link) return {};
    if (link.attribute("location")) return std::string("#") + link.attribute("location").value();
    // External targets live in the sheet's own relationships part, reached through the link's
    // r:id; that part is loaded afresh on each call.
    pugi::xml_document rels;
    load(rels, "xl/worksheets/_rels/sheet" + std::to_string(sheet) + ".xml.rels");
    const std::string id = link.attribute("r:id").value();
    return rels.select_node(("//Relationship[@Id='" + id + "']").c_str())
        .node()
        .attribute("Target")
        .value();
  }
  pugi::xml_document& sheet_doc(int sheet) {
    // operator[] creates an empty document on first use. A document without a first child is taken
    // as not yet loaded, so a failed load is tried again on the next call.
    auto& doc = sheets_[sheet];
    if (!doc.first_child()) load(doc, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
    return doc;
  }

 private:
  void load(pugi::xml_document& doc, const std::string& part) {
    // 16u << 20 caps the inflated entry at 16 MiB, that is 16,777,216 bytes.
    const auto text = read_zip_entry(bytes_, part, 16u << 20);
    // ASSERT_TRUE inside a void function only returns from load; the caller goes on with an empty
    // document.
    ASSERT_TRUE(text) << part;
    doc.load_buffer(text->data(), text->size());
  }
  std::string bytes_;
  pugi::xml_document strings_, styles_, workbook_;
  // The documents cannot be copied, so they are built in place in the map, whose nodes never move.
  std::map<int, pugi::xml_document> sheets_;
};

// Converts kAnswer through the HTTP endpoint, downloads the file from the URL in the reply's data
// and checks the workbook cell by cell.
TEST(ExcelOutputHttp, CellsKeepTheirTypesFormatsLinksAndEmphasis) {
  TestService service;
  const Session user = service.sign_up("excelout1");
  const Reply reply =
      service.post("/v11/convert-to-excel", {{"answer", kAnswer}}, user.access_token);
  ASSERT_TRUE(reply.success()) << reply.body;
  Xlsx xlsx(service.fetch(reply.envelope["data"]["url"]).body);
  // The notes sheet comes first, followed by one sheet per table, named after the heading above
  // it.
  EXPECT_EQ(xlsx.sheet_names(), (std::vector<std::string>{"说明", "客户名单"}));

  // Sheet 1: the text around the table, in reading order, the table's place leading to its sheet.
  EXPECT_EQ(xlsx.text(1, "A1"), "客户名单");
  EXPECT_EQ(xlsx.text(1, "A2"), "以下为本季度客户信息，金额单位为元。");
  EXPECT_NE(xlsx.text(1, "A3").find("客户名单"), std::string::npos);
  // The table's place on the notes sheet is a line naming its sheet, linked to A1 of that sheet;
  // the sheet name is in single quotes inside the target.
  EXPECT_EQ(xlsx.hyperlink(1, "A3"), "#'客户名单'!A1");
  EXPECT_EQ(xlsx.text(1, "A4"), "表格之后的总结。");

  // Sheet 2: the table.
  EXPECT_EQ(xlsx.text(2, "B2"), "110101199003071234");
  EXPECT_EQ(xlsx.text(2, "B3"), "6222021234567890123");
  // The code keeps its leading zeros because it is stored as text, not as the number 7.
  EXPECT_EQ(xlsx.text(2, "C2"), "007");
  // One number format per column: the separators and the most decimals any of its numbers has.
  const auto amount = xlsx.cell(2, "D2");
  // The stored value has no separators; the format supplies them. Column D's largest decimal count
  // is two, from 980.50, so even this whole number is shown with two decimals.
  EXPECT_EQ(std::string(amount.child("v").text().get()), "1250000");
  EXPECT_EQ(xlsx.number_format(amount), "#,##0.00");
  const auto decimals = xlsx.cell(2, "D3");
  // The trailing zero of 980.50 is dropped from the value and shown again by the format.
  EXPECT_EQ(std::string(decimals.child("v").text().get()), "980.5");
  EXPECT_EQ(xlsx.number_format(decimals), "#,##0.00");
  const auto share = xlsx.cell(2, "E2");
  // A percentage is stored as its fraction, 12.5% as 0.125. Its one decimal sets the column to
  // 0.0%, which 3% in the same column shares.
  EXPECT_EQ(std::string(share.child("v").text().get()), "0.125");
  EXPECT_EQ(xlsx.number_format(share), "0.0%");
  EXPECT_EQ(xlsx.number_format(xlsx.cell(2, "E3")), "0.0%");
  // A Markdown link's cell shows the link text; the bare address in F3 becomes a hyperlink as
  // well.
  EXPECT_EQ(xlsx.text(2, "F2"), "官网");
  EXPECT_EQ(xlsx.hyperlink(2, "F2"), "https://example.com/a");
  EXPECT_EQ(xlsx.hyperlink(2, "F3"), "https://b.example/x");
  // Rich text: the bold and the italic stretch, the rest plain.
  const auto rich = xlsx.string_item(xlsx.cell(2, "G2"));
  // G2 splits into four runs: 重点 plain, 客户 bold, ， plain and 加急 italic.
  ASSERT_EQ(rich.select_nodes("r").size(), 4u);
  EXPECT_TRUE(rich.select_node("r[2]/rPr/b").node());
  EXPECT_EQ(std::string(rich.select_node("r[2]/t").node().text().get()), "客户");
  EXPECT_TRUE(rich.select_node("r[4]/rPr/i").node());
  EXPECT_FALSE(rich.select_node("r[1]/rPr/b").node());
  EXPECT_EQ(xlsx.text(2, "G3"), "全部加粗");
  // Digit texts carry no "number stored as text" warning.
  const auto ignored = xlsx.sheet_doc(2).select_node("//ignoredErrors/ignoredError").node();
  // The sheet's ignoredErrors entry with numberStoredAsText set to 1 keeps the digit texts in
  // columns B and C from being flagged.
  EXPECT_STREQ(ignored.attribute("numberStoredAsText").value(), "1");
}

// The notes sheet turns Markdown into readable text. Quotes gain a bar, task items a ballot box,
// and math loses its dollar signs. Footnote references become [1], with the footnote text at the
// end. The table becomes a pointer line to the sheet named after the heading.
TEST(ExcelOutputHttp, NotesSheetHoldsTextNotMarkdownInRowsTallEnoughToRead) {
  TestService service;
  const Session user = service.sign_up("excelout3");
  const std::string answer =
      "# 方案\n\n> 引用的说明\n\n- [x] 已完成\n- [ ] 待办\n\n"
      "损失函数 $L = \\sum_i (y_i - \\hat y_i)^2$ 见文献[^src]。\n\n"
      "$$\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}$$\n\n"
      "第一行\n第二行\n第三行\n\n"
      "| 项 | 值 |\n|---|---|\n| a | 1 |\n\n[^src]: 统计学习方法。\n";
  const Reply reply =
      service.post("/v11/convert-to-excel", {{"answer", answer}}, user.access_token);
  ASSERT_TRUE(reply.success()) << reply.body;
  Xlsx xlsx(service.fetch(reply.envelope["data"]["url"]).body);
  std::vector<std::string> lines;
  // Rows are read from A1 down until cell returns an empty node, so the list ends at the first
  // missing row.
  for (int row = 1; xlsx.cell(1, "A" + std::to_string(row)); ++row) {
    lines.push_back(xlsx.text(1, "A" + std::to_string(row)));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"方案", "│ 引用的说明", "☑ 已完成", "☐ 待办",
                                             "损失函数 L = \\sum_i (y_i - \\hat y_i)^2 见文献[1]。",
                                             "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
                                             "第一行\n第二行\n第三行", "→ 表格见工作表“方案”",
                                             "[1] 统计学习方法。"}));
  // The three-line cell wraps in a row three lines tall.
  const auto row = xlsx.sheet_doc(1).select_node("//row[@r='7']").node();
  // Row 7 holds the three-line paragraph. Its height must be at least three lines of 14 points, 42
  // in all, and it is marked as a custom height.
  EXPECT_GE(row.attribute("ht").as_double(), 3 * 14.0);
  EXPECT_STREQ(row.attribute("customHeight").value(), "1");
  const auto three_lines = xlsx.cell(1, "A7");
  ASSERT_TRUE(three_lines);
  EXPECT_TRUE(xlsx.wraps(three_lines));
}

// An answer that is only a table gets no notes sheet. With no heading above it, the table's sheet
// takes a numbered name, even though its first header cell is the notes sheet's name.
TEST(ExcelOutputHttp, AnswerOfOnlyATableHasNoNotesSheet) {
  TestService service;
  const Session user = service.sign_up("excelout2");
  const Reply reply =
      service.post("/v11/convert-to-excel", {{"answer", "| 说明 | b |\n|---|---|\n| 1 | 2 |\n"}},
                   user.access_token);
  ASSERT_TRUE(reply.success()) << reply.body;
  Xlsx xlsx(service.fetch(reply.envelope["data"]["url"]).body);
  EXPECT_EQ(xlsx.sheet_names(), (std::vector<std::string>{"表格1"}));
}

}  // namespace
}  // namespace quorv::service::test
