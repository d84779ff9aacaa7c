/*
 * Tests the template-style and reference-document helpers on in-memory strings and zip archives
 * built by the fixtures, with no service running. style_from_json turns settings into a
 * TemplateStyle or refuses them. complete_styles_xml adds the styles a foreign styles part lacks.
 * ReferenceDocs::upload_problem accepts only a readable Word package.
 */
#include "reference_docx.hpp"

#include <gtest/gtest.h>

#include "docx_fixture.hpp"
#include "docx_package.hpp"

namespace quorv::service {
namespace {

TEST(TemplateStyle, ReadsAndRefusesSettings) {
  std::string error;
  // A size given as a string is read as a number, and the colour comes back in capitals without
  // '#'. Settings that are not given keep TemplateStyle's defaults.
  auto style = style_from_json({{"body_size", "12.5"}, {"heading_color", "#a1b2c3"}}, error);
  ASSERT_TRUE(style) << error;
  EXPECT_DOUBLE_EQ(style->body_size, 12.5);
  EXPECT_EQ(style->heading_color, "A1B2C3");
  EXPECT_EQ(style->east_asian_font, TemplateStyle{}.east_asian_font);
  // A bare number, a size with a unit, a named colour, an empty font, a boolean line spacing, and
  // an array instead of an object.
  const nlohmann::json bad[] = {{{"body_size", 2}},         {{"body_size", "12pt"}},
                                {{"heading_color", "red"}}, {{"body_font", ""}},
                                {{"line_spacing", true}},   nlohmann::json::array()};
  for (const auto& b : bad) EXPECT_FALSE(style_from_json(b, error)) << b.dump();
}

TEST(CompleteStyles, AddsMissingStylesByIdOrNameAndExplicitEastAsianFonts) {
  const std::string complete =
      R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="Heading 1"/></w:style>
<w:style w:type="paragraph" w:styleId="SourceCode"><w:name w:val="Source Code"/></w:style>
<w:style w:type="table" w:styleId="Table"><w:name w:val="Table"/><w:tblPr/></w:style>
</w:styles>)";
  const std::string out = complete_styles_xml(test::kForeignStyles, complete, "SimSun");
  ASSERT_FALSE(out.empty());
  // "heading 1" exists under another id, so no second heading style appears.
  EXPECT_EQ(out.find("w:styleId=\"Heading1\""), std::string::npos);
  EXPECT_NE(out.find("w:styleId=\"SourceCode\""), std::string::npos);
  EXPECT_NE(out.find("w:tblBorders"), std::string::npos);
  EXPECT_NE(out.find("w:type=\"firstRow\""), std::string::npos);
  EXPECT_EQ(out.find("eastAsiaTheme"), std::string::npos);
  EXPECT_NE(out.find("w:eastAsia=\"SimSun\""), std::string::npos);
  EXPECT_NE(out.find("AA0000"), std::string::npos);
  // Input that is not XML gives an empty result instead of a styles part.
  EXPECT_TRUE(complete_styles_xml("<not-xml", complete, "SimSun").empty());
}

TEST(UploadProblem, OnlyWordPackagesPass) {
  // An empty result means the upload passes. Anything else describes why it is refused: plain
  // text, a zip that is not a Word package, or a package whose styles part is broken.
  EXPECT_FALSE(ReferenceDocs::upload_problem(test::foreign_docx()));
  EXPECT_TRUE(ReferenceDocs::upload_problem("plain text"));
  EXPECT_TRUE(ReferenceDocs::upload_problem(test::make_zip({{"a.txt", "x"}})));
  EXPECT_TRUE(ReferenceDocs::upload_problem(
      test::make_zip({{"[Content_Types].xml", "<x/>"}, {"word/styles.xml", "<broken"}})));
}

}  // namespace
}  // namespace quorv::service
