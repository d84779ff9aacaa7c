#pragma once
// Word reference documents for the converter: pandoc's own reference restyled after a template's
// settings, or a user's uploaded document with every style the converter needs filled in.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "page_margins.hpp"

namespace quorv::service {

struct TemplateStyle {
  std::string body_font = "Calibri";
  std::string east_asian_font = "Microsoft YaHei";
  std::string heading_font = "Calibri";
  std::string heading_east_asian_font = "Microsoft YaHei";
  std::string code_font = "Consolas";
  double body_size = 11;     // points
  double heading_size = 18;  // points, level 1; lower levels step down
  std::string heading_color = "1F3864";
  double line_spacing = 1.3;     // multiple of single spacing
  double paragraph_spacing = 6;  // points after each paragraph
  std::string table_header_fill = "D9E2F3";
  PageMargins page_margins;  // on A4 paper
};

// Reads a style from JSON (missing keys keep the defaults); the error names the first bad key.
std::optional<TemplateStyle> style_from_json(const nlohmann::json& value, std::string& error);
nlohmann::json style_to_json(const TemplateStyle& style);

// styles.xml of `base` with the template's fonts, sizes, spacing and colours applied; tables get
// borders and a marked header row, East-Asian text an explicit font.
std::string restyle_styles_xml(std::string_view base_styles_xml, const TemplateStyle& style);

// document.xml of a reference document with its section set to A4 paper and `margins`; an
// upload's own page size and margins (`upload_document_xml`, when given) are kept instead.
std::string set_page_layout(std::string_view document_xml, const PageMargins& margins,
                            std::string_view upload_document_xml = {});

// An uploaded styles.xml completed with every style of `complete_styles_xml` it lacks (matched by
// id or by name), table borders, and explicit East-Asian fonts in place of theme fonts.
std::string complete_styles_xml(std::string_view uploaded_styles_xml,
                                std::string_view complete_styles_xml,
                                std::string_view east_asian_font);

inline constexpr const char* kTemplateTooDeepMessage =
    "上传的文档样式结构过于复杂（嵌套层级过深），无法作为模板使用，请换一个 Word 文档";

class ReferenceDocs {
 public:
  // `base_docx`: pandoc's default reference document.
  explicit ReferenceDocs(std::string base_docx) : base_(std::move(base_docx)) {}

  // Asks pandoc for its default reference document; empty with `error` set on failure.
  static std::string pandoc_default(const std::string& pandoc, std::string& error);

  // Why an upload cannot serve as a template, or nothing when it can.
  static std::optional<std::string> upload_problem(std::string_view upload);

  // Writes the reference document; empty on success, else the error.
  std::string build(const TemplateStyle& style, const std::optional<std::string>& upload,
                    const std::filesystem::path& out) const;

 private:
  std::string base_;
};

}  // namespace quorv::service
