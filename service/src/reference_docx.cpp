/*
 * Builds the reference .docx that pandoc styles its Word output from. style_from_json checks a
 * template's JSON settings into a TemplateStyle. build restyles the base reference's styles.xml
 * with them, merges the result into an uploaded document's styles when there is one, sets the page
 * size and margins in document.xml, and writes the base package with those parts replaced. Each
 * XML step parses with pugixml and returns an empty string when its input does not parse, which
 * build turns into its error message. upload_problem screens an uploaded document before it is
 * kept.
 */
#include "reference_docx.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "docx_package.hpp"
#include "subprocess.hpp"
#include "xml_depth.hpp"

namespace quorv::service {
namespace {

// 8 MiB cap for each styles.xml and document.xml read from a package.
constexpr std::size_t kMaxStylesXml = 8u << 20;
// Word's own styles nest about six levels deep.
constexpr std::size_t kMaxTemplateXmlDepth = 64;

// Word sizes run in half points and spacing in twentieths of a point: 10.5 pt gives "21", and 6 pt
// gives "120".
std::string half_points(double points) { return std::to_string(std::lround(points * 2)); }
std::string twips(double points) { return std::to_string(std::lround(points * 20)); }

pugi::xml_node child_or_add(pugi::xml_node parent, const char* name, bool first = false) {
  pugi::xml_node node = parent.child(name);
  // With first set, a new node goes ahead of its siblings, where rFonts must sit in a run's
  // properties.
  if (!node) node = first ? parent.prepend_child(name) : parent.append_child(name);
  return node;
}

void set_attr(pugi::xml_node node, const char* name, const std::string& value) {
  auto attr = node.attribute(name);
  if (!attr) attr = node.append_attribute(name);
  attr.set_value(value.c_str());
}

void set_fonts(pugi::xml_node rpr, const std::string& latin, const std::string& east_asian) {
  pugi::xml_node fonts = child_or_add(rpr, "w:rFonts", true);
  // Theme font attributes take precedence over explicit names in Word, so they are removed for the
  // names set below to apply.
  for (const char* theme : {"w:asciiTheme", "w:hAnsiTheme", "w:eastAsiaTheme", "w:cstheme"}) {
    fonts.remove_attribute(theme);
  }
  set_attr(fonts, "w:ascii", latin);
  set_attr(fonts, "w:hAnsi", latin);
  set_attr(fonts, "w:eastAsia", east_asian);
  // Complex-script text takes the Latin face.
  set_attr(fonts, "w:cs", latin);
}

void set_size(pugi::xml_node rpr, double points) {
  set_attr(child_or_add(rpr, "w:sz"), "w:val", half_points(points));
  set_attr(child_or_add(rpr, "w:szCs"), "w:val", half_points(points));
}

void set_color(pugi::xml_node rpr, const std::string& hex) {
  pugi::xml_node color = child_or_add(rpr, "w:color");
  // Theme colour attributes take precedence over w:val, so they are removed for the hex value to
  // apply.
  color.remove_attribute("w:themeColor");
  color.remove_attribute("w:themeShade");
  color.remove_attribute("w:themeTint");
  set_attr(color, "w:val", hex);
}

pugi::xml_node find_style(pugi::xml_node styles, std::string_view id) {
  for (pugi::xml_node s : styles.children("w:style")) {
    // Returns the first style with this id, or an empty node when there is none; callers test for
    // that.
    if (id == s.attribute("w:styleId").value()) return s;
  }
  return {};
}

// Gives a style its rPr/pPr in schema order: pPr before rPr, after the name and links.
pugi::xml_node style_part(pugi::xml_node style, const char* name) {
  // An existing part is kept. A new pPr goes before rPr or tblPr, and a new rPr before tblPr;
  // otherwise it goes at the end, so schema order holds without rebuilding the style.
  pugi::xml_node node = style.child(name);
  if (node) return node;
  if (std::string_view(name) == "w:pPr") {
    if (pugi::xml_node rpr = style.child("w:rPr")) return style.insert_child_before(name, rpr);
    if (pugi::xml_node tbl = style.child("w:tblPr")) return style.insert_child_before(name, tbl);
  }
  if (std::string_view(name) == "w:rPr") {
    if (pugi::xml_node tbl = style.child("w:tblPr")) return style.insert_child_before(name, tbl);
  }
  return style.append_child(name);
}

void add_table_borders(pugi::xml_node table_style, const std::string& header_fill) {
  pugi::xml_node tblpr = child_or_add(table_style, "w:tblPr");
  // Borders are added only when the style has none; each side is a single grey line of size 4, in
  // eighths of a point, so half a point.
  if (!tblpr.child("w:tblBorders")) {
    pugi::xml_node borders = tblpr.append_child("w:tblBorders");
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
      pugi::xml_node b = borders.append_child(side);
      set_attr(b, "w:val", "single");
      set_attr(b, "w:sz", "4");
      set_attr(b, "w:space", "0");
      set_attr(b, "w:color", "A6A6A6");
    }
  }
  // The header row: bold text on a tinted background.
  pugi::xml_node first_row;
  for (pugi::xml_node p : table_style.children("w:tblStylePr")) {
    // There is no break, so the last firstRow entry is the one edited.
    if (std::string_view(p.attribute("w:type").value()) == "firstRow") first_row = p;
  }
  if (!first_row) {
    first_row = table_style.append_child("w:tblStylePr");
    set_attr(first_row, "w:type", "firstRow");
  }
  if (!first_row.child("w:rPr")) {
    // Inside a table-style condition rPr comes before tblPr, so it goes ahead of an existing
    // tblPr.
    pugi::xml_node rpr = first_row.child("w:tblPr")
                             ? first_row.insert_child_before("w:rPr", first_row.child("w:tblPr"))
                             : first_row.append_child("w:rPr");
    rpr.append_child("w:b");
    rpr.append_child("w:bCs");
  }
  // The header row's cells keep the properties the style has (pandoc's reference gives them a
  // bottom border and an alignment) and get the fill when they have none, in schema order.
  pugi::xml_node tcpr = child_or_add(first_row, "w:tcPr");
  if (!tcpr.child("w:shd")) {
    pugi::xml_node after_shd;
    for (const char* later :
         {"w:noWrap", "w:tcMar", "w:textDirection", "w:tcFitText", "w:vAlign", "w:hideMark"}) {
      // Finds the first property that must follow shd in schema order and inserts shd before it;
      // with none present, shd goes last.
      if ((after_shd = tcpr.child(later))) break;
    }
    pugi::xml_node shd =
        after_shd ? tcpr.insert_child_before("w:shd", after_shd) : tcpr.append_child("w:shd");
    set_attr(shd, "w:val", "clear");
    set_attr(shd, "w:color", "auto");
    set_attr(shd, "w:fill", header_fill);
  }
}

// 25.4 mm is one inch, or 1440 twips: 31.8 mm gives 1803.
std::string twips_of_mm(double mm) { return std::to_string(std::lround(mm / 25.4 * 1440)); }

std::string to_text(const pugi::xml_document& doc) {
  std::ostringstream out;
  // format_raw writes the tree without added indentation or line breaks.
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

bool valid_font(const std::string& f) {
  // 1 to 64 bytes with no control byte below 0x20; bytes of 0x80 and up, as in UTF-8 font names,
  // pass.
  return !f.empty() && f.size() <= 64 &&
         std::none_of(f.begin(), f.end(), [](unsigned char c) { return c < 0x20; });
}

bool valid_hex_color(const std::string& c) {
  // Exactly six hex digits with no '#'; the hex lambda strips one before calling this.
  return c.size() == 6 && c.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// One page margin in millimetres (0-60).
bool number_in(const nlohmann::json& margins, const char* key, double& field, std::string& error) {
  const auto it = margins.find(key);
  // An absent or null side keeps the margin the style already has.
  if (it == margins.end() || it->is_null()) return true;
  if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
      it->get<double>() > 60) {
    error = std::string("模板设置无效：page_margins.") + key;
    return false;
  }
  field = it->get<double>();
  return true;
}

pugi::xml_node body_section(pugi::xml_document& doc) {
  pugi::xml_node body = doc.child("w:document").child("w:body");
  if (!body) return {};
  // Word keeps the body's section properties as its last child; when the last child is anything
  // else, including nothing, a new sectPr is appended.
  pugi::xml_node section = body.last_child();
  if (std::string_view(section.name()) != "w:sectPr") section = body.append_child("w:sectPr");
  return section;
}

}  // namespace

std::optional<TemplateStyle> style_from_json(const nlohmann::json& value, std::string& error) {
  // Starts from TemplateStyle's defaults; each key that is present and not null replaces one
  // field, so a partial object is accepted.
  TemplateStyle style;
  if (!value.is_object()) {
    error = "模板设置应为对象";
    return std::nullopt;
  }
  auto text = [&](const char* key, std::string& field, bool (*ok)(const std::string&)) {
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return true;
    // A non-string and a string the check refuses both fail, with the key named in error.
    if (!it->is_string() || !ok(it->get<std::string>())) {
      error = std::string("模板设置无效：") + key;
      return false;
    }
    field = it->get<std::string>();
    return true;
  };
  auto number = [&](const char* key, double& field, double min, double max) {
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return true;
    double v = 0;
    if (it->is_number()) {
      v = it->get<double>();
    } else if (it->is_string()) {
      try {
        std::size_t used = 0;
        // A numeric string counts only when stod uses all of it: "12" passes, while "12pt" (2
        // characters used) and unparsable text become NaN.
        v = std::stod(it->get<std::string>(), &used);
        if (used != it->get<std::string>().size()) v = NAN;
      } catch (...) {
        v = NAN;
      }
    } else {
      v = NAN;
    }
    // NaN fails isfinite, so every rejected form ends here, as does any number outside [min, max].
    if (!std::isfinite(v) || v < min || v > max) {
      error = std::string("模板设置无效：") + key;
      return false;
    }
    field = v;
    return true;
  };
  auto hex = [&](const char* key, std::string& field) {
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return true;
    std::string v = it->is_string() ? it->get<std::string>() : std::string();
    // One leading '#' is dropped and the rest upper-cased: "#1f4e79" is stored as "1F4E79".
    if (!v.empty() && v.front() == '#') v.erase(0, 1);
    if (!valid_hex_color(v)) {
      error = std::string("模板设置无效：") + key;
      return false;
    }
    std::transform(v.begin(), v.end(), v.begin(), ::toupper);
    field = v;
    return true;
  };
  // Checks run in this order and stop at the first failure, leaving that key's message in error
  // and later keys unread.
  if (!text("body_font", style.body_font, valid_font) ||
      !text("east_asian_font", style.east_asian_font, valid_font) ||
      !text("heading_font", style.heading_font, valid_font) ||
      !text("heading_east_asian_font", style.heading_east_asian_font, valid_font) ||
      !text("code_font", style.code_font, valid_font) ||
      !number("body_size", style.body_size, 8, 36) ||
      !number("heading_size", style.heading_size, 10, 48) ||
      !number("line_spacing", style.line_spacing, 1, 3) ||
      !number("paragraph_spacing", style.paragraph_spacing, 0, 48) ||
      !hex("heading_color", style.heading_color) ||
      !hex("table_header_fill", style.table_header_fill)) {
    return std::nullopt;
  }
  // page_margins is optional; when present it must be an object, and each missing side keeps its
  // default.
  if (const auto it = value.find("page_margins"); it != value.end() && !it->is_null()) {
    if (!it->is_object()) {
      error = "模板设置无效：page_margins";
      return std::nullopt;
    }
    const nlohmann::json& margins = *it;
    if (!number_in(margins, "top", style.page_margins.top, error) ||
        !number_in(margins, "bottom", style.page_margins.bottom, error) ||
        !number_in(margins, "left", style.page_margins.left, error) ||
        !number_in(margins, "right", style.page_margins.right, error)) {
      return std::nullopt;
    }
  }
  return style;
}

nlohmann::json style_to_json(const TemplateStyle& s) {
  // Writes every field, defaults included, in the shape style_from_json reads back.
  return {{"body_font", s.body_font},
          {"east_asian_font", s.east_asian_font},
          {"heading_font", s.heading_font},
          {"heading_east_asian_font", s.heading_east_asian_font},
          {"code_font", s.code_font},
          {"body_size", s.body_size},
          {"heading_size", s.heading_size},
          {"heading_color", s.heading_color},
          {"line_spacing", s.line_spacing},
          {"paragraph_spacing", s.paragraph_spacing},
          {"table_header_fill", s.table_header_fill},
          {"page_margins",
           {{"top", s.page_margins.top},
            {"bottom", s.page_margins.bottom},
            {"left", s.page_margins.left},
            {"right", s.page_margins.right}}}};
}

std::string restyle_styles_xml(std::string_view base_styles_xml, const TemplateStyle& style) {
  pugi::xml_document doc;
  // An empty result means the base did not parse; build reports it.
  if (!doc.load_buffer(base_styles_xml.data(), base_styles_xml.size())) return {};
  pugi::xml_node styles = doc.child("w:styles");

  // docDefaults is placed first among the styles' children.
  pugi::xml_node defaults = child_or_add(styles, "w:docDefaults", true);
  pugi::xml_node default_rpr = child_or_add(child_or_add(defaults, "w:rPrDefault"), "w:rPr");
  set_fonts(default_rpr, style.body_font, style.east_asian_font);
  set_size(default_rpr, style.body_size);
  pugi::xml_node lang = child_or_add(default_rpr, "w:lang");
  set_attr(lang, "w:eastAsia", "zh-CN");
  pugi::xml_node default_spacing =
      child_or_add(child_or_add(child_or_add(defaults, "w:pPrDefault"), "w:pPr"), "w:spacing");
  set_attr(default_spacing, "w:after", twips(style.paragraph_spacing));
  // w:line is in 240ths of a line when lineRule is auto: 1.5 gives 360.
  set_attr(default_spacing, "w:line", std::to_string(std::lround(style.line_spacing * 240)));
  set_attr(default_spacing, "w:lineRule", "auto");

  // Body paragraph styles get no space before and the template's space after, replacing whatever
  // the base gave them.
  for (const char* id : {"BodyText", "FirstParagraph", "Normal"}) {
    if (pugi::xml_node s = find_style(styles, id)) {
      pugi::xml_node spacing = child_or_add(style_part(s, "w:pPr"), "w:spacing");
      set_attr(spacing, "w:before", "0");
      set_attr(spacing, "w:after", twips(style.paragraph_spacing));
    }
  }

  // Sizes for Heading1 to Heading6, never below the body size: body 11 and heading 20 give 20,
  // 16.4, 14, 12.4, 11 and 11.
  const double sizes[] = {style.heading_size,
                          std::max(style.body_size + 1, style.heading_size * 0.82),
                          std::max(style.body_size + 1, style.heading_size * 0.7),
                          std::max(style.body_size, style.heading_size * 0.62),
                          style.body_size,
                          style.body_size};
  for (int level = 1; level <= 6; ++level) {
    pugi::xml_node s = find_style(styles, "Heading" + std::to_string(level));
    // A heading style the base lacks is skipped, not created.
    if (!s) continue;
    pugi::xml_node rpr = style_part(s, "w:rPr");
    set_fonts(rpr, style.heading_font, style.heading_east_asian_font);
    set_color(rpr, style.heading_color);
    set_size(rpr, sizes[level - 1]);
    pugi::xml_node spacing = child_or_add(style_part(s, "w:pPr"), "w:spacing");
    // 18 pt before a level-1 heading, 12 pt before the others, and 6 pt after each.
    set_attr(spacing, "w:before", twips(level == 1 ? 18 : 12));
    set_attr(spacing, "w:after", twips(6));
  }
  // Title and Subtitle take the heading fonts and colour but keep their own sizes.
  for (const char* id : {"Title", "Subtitle"}) {
    if (pugi::xml_node s = find_style(styles, id)) {
      pugi::xml_node rpr = style_part(s, "w:rPr");
      set_fonts(rpr, style.heading_font, style.heading_east_asian_font);
      set_color(rpr, style.heading_color);
    }
  }
  for (const char* id : {"VerbatimChar", "SourceCode"}) {
    if (pugi::xml_node s = find_style(styles, id)) {
      // East-Asian characters in code use the body's East-Asian font.
      set_fonts(style_part(s, "w:rPr"), style.code_font, style.east_asian_font);
    }
  }
  // Code blocks: pandoc would add this style itself, without the template's fonts or a shade.
  if (!find_style(styles, "SourceCode")) {
    // Children are appended in schema order: name, basedOn, link, pPr, rPr.
    pugi::xml_node code = styles.append_child("w:style");
    set_attr(code, "w:type", "paragraph");
    set_attr(code, "w:customStyle", "1");
    set_attr(code, "w:styleId", "SourceCode");
    set_attr(code.append_child("w:name"), "w:val", "Source Code");
    set_attr(code.append_child("w:basedOn"), "w:val", "Normal");
    set_attr(code.append_child("w:link"), "w:val", "VerbatimChar");
    pugi::xml_node ppr = code.append_child("w:pPr");
    set_attr(ppr.append_child("w:wordWrap"), "w:val", "off");
    pugi::xml_node shd = ppr.append_child("w:shd");
    set_attr(shd, "w:val", "clear");
    set_attr(shd, "w:color", "auto");
    set_attr(shd, "w:fill", "F6F8FA");
    // Each code block is one paragraph: the space after it keeps two blocks apart.
    pugi::xml_node spacing = ppr.append_child("w:spacing");
    set_attr(spacing, "w:before", "0");
    // 160 twips after is 8 pt; a line of 240 with lineRule auto is single spacing.
    set_attr(spacing, "w:after", "160");
    set_attr(spacing, "w:line", "240");
    set_attr(spacing, "w:lineRule", "auto");
    set_fonts(code.append_child("w:rPr"), style.code_font, style.east_asian_font);
  }
  if (pugi::xml_node quote = find_style(styles, "BlockText")) {
    pugi::xml_node ppr = style_part(quote, "w:pPr");
    // A paragraph border the base already gives is left as it is; otherwise a left bar of 18
    // eighths (2.25 pt) in the heading colour is drawn, 8 pt from the text.
    if (!ppr.child("w:pBdr")) {
      pugi::xml_node left = ppr.prepend_child("w:pBdr").append_child("w:left");
      set_attr(left, "w:val", "single");
      set_attr(left, "w:sz", "18");
      set_attr(left, "w:space", "8");
      set_attr(left, "w:color", style.heading_color);
    }
    // Quote text becomes this grey whatever colour the base gave it.
    set_color(style_part(quote, "w:rPr"), "595959");
  }
  // Only a style whose id is exactly "Table" gets borders and the template's header fill here.
  if (pugi::xml_node table = find_style(styles, "Table")) {
    add_table_borders(table, style.table_header_fill);
  }
  // Every remaining theme reference for East-Asian text gets the template's font.
  for (pugi::xpath_node n : doc.select_nodes("//w:rFonts[@w:eastAsiaTheme]")) {
    n.node().remove_attribute("w:eastAsiaTheme");
    set_attr(n.node(), "w:eastAsia", style.east_asian_font);
  }
  return to_text(doc);
}

std::string set_page_layout(std::string_view document_xml, const PageMargins& margins,
                            std::string_view upload_document_xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(document_xml.data(), document_xml.size())) return {};
  pugi::xml_node section = body_section(doc);
  // Without a w:body the result is empty, which build reports as a parse failure.
  if (!section) return {};
  // An uploaded document that states its paper and margins keeps them.
  pugi::xml_document upload;
  pugi::xml_node upload_section;
  // An upload that does not parse, or has no body, is treated as stating nothing.
  if (!upload_document_xml.empty() &&
      upload.load_buffer(upload_document_xml.data(), upload_document_xml.size())) {
    upload_section = body_section(upload);
  }
  // Everything the section held is dropped, so only the page size and margins set below remain.
  section.remove_children();
  // Both pgSz and pgMar must be present; with only one, A4 and the template's margins are used
  // instead.
  if (upload_section && upload_section.child("w:pgSz") && upload_section.child("w:pgMar")) {
    section.append_copy(upload_section.child("w:pgSz"));
    section.append_copy(upload_section.child("w:pgMar"));
    return to_text(doc);
  }
  pugi::xml_node size = section.append_child("w:pgSz");
  // A4 in twips: 210 mm gives 11906 and 297 mm gives 16838.
  set_attr(size, "w:w", "11906");
  set_attr(size, "w:h", "16838");
  pugi::xml_node margin = section.append_child("w:pgMar");
  set_attr(margin, "w:top", twips_of_mm(margins.top));
  set_attr(margin, "w:right", twips_of_mm(margins.right));
  set_attr(margin, "w:bottom", twips_of_mm(margins.bottom));
  set_attr(margin, "w:left", twips_of_mm(margins.left));
  // Header and footer distances in twips, the same for every template.
  set_attr(margin, "w:header", "851");
  set_attr(margin, "w:footer", "992");
  set_attr(margin, "w:gutter", "0");
  return to_text(doc);
}

std::string complete_styles_xml(std::string_view uploaded_styles_xml,
                                std::string_view complete_styles_xml,
                                std::string_view east_asian_font) {
  pugi::xml_document upload;
  pugi::xml_document complete;
  // The upload is the base of the result: styles are only added to it, and its own are changed
  // only for table borders and East-Asian fonts.
  if (!upload.load_buffer(uploaded_styles_xml.data(), uploaded_styles_xml.size()) ||
      !complete.load_buffer(complete_styles_xml.data(), complete_styles_xml.size())) {
    return {};
  }
  pugi::xml_node target = upload.child("w:styles");
  pugi::xml_node source = complete.child("w:styles");
  if (!target || !source) return {};

  // Style names are compared case-insensitively through this lowering.
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
  };
  std::set<std::string> ids;
  std::set<std::string> names;
  // Ids and names are gathered before anything is added, so only the upload's own styles block
  // additions.
  for (pugi::xml_node s : target.children("w:style")) {
    ids.insert(s.attribute("w:styleId").value());
    names.insert(lower(s.child("w:name").attribute("w:val").value()));
  }
  // docDefaults is copied from the complete set only when the upload has none.
  if (!target.child("w:docDefaults") && source.child("w:docDefaults")) {
    target.prepend_copy(source.child("w:docDefaults"));
  }
  std::map<std::string, std::string> upload_id_by_name;
  for (pugi::xml_node s : target.children("w:style")) {
    // When names repeat, the last style's id wins.
    upload_id_by_name[lower(s.child("w:name").attribute("w:val").value())] =
        s.attribute("w:styleId").value();
  }
  // Styles the document has under another id (a localised word processor writes "1" for
  // "heading 1"): references from added styles must point at the document's id.
  std::map<std::string, std::string> renamed;
  std::vector<pugi::xml_node> added;
  for (pugi::xml_node s : source.children("w:style")) {
    const std::string id = s.attribute("w:styleId").value();
    const std::string name = lower(s.child("w:name").attribute("w:val").value());
    // A style with the same id is the upload's own. One that matches only by name is recorded so
    // links can be redirected: upload id "1" named "heading 1" against "Heading1" gives
    // renamed["Heading1"] = "1".
    if (ids.contains(id)) continue;
    if (names.contains(name)) {
      renamed[id] = upload_id_by_name[name];
      continue;
    }
    added.push_back(target.append_copy(s));
  }
  // Only copied styles are re-linked, and only their basedOn, next and link values: an added style
  // based on "Heading1" then points at "1".
  for (pugi::xml_node s : added) {
    for (const char* link : {"w:basedOn", "w:next", "w:link"}) {
      pugi::xml_attribute value = s.child(link).attribute("w:val");
      const auto it = renamed.find(value.value());
      if (value && it != renamed.end()) value.set_value(it->second.c_str());
    }
  }
  // Tables: whichever style is named "Table" (the converter's table style) gets borders.
  for (pugi::xml_node s : target.children("w:style")) {
    // Matched by table type and the name "table" in any case, whatever the id; the header fill
    // here is a fixed grey, not the template's.
    if (std::string_view(s.attribute("w:type").value()) == "table" &&
        lower(s.child("w:name").attribute("w:val").value()) == "table") {
      add_table_borders(s, "E7E6E6");
    }
  }
  // Remaining theme references for East-Asian text in the upload get the template's East-Asian
  // font.
  const std::string font(east_asian_font);
  for (pugi::xpath_node n : upload.select_nodes("//w:rFonts[@w:eastAsiaTheme]")) {
    n.node().remove_attribute("w:eastAsiaTheme");
    set_attr(n.node(), "w:eastAsia", font);
  }
  if (pugi::xml_node defaults = target.child("w:docDefaults")) {
    pugi::xml_node rpr = child_or_add(child_or_add(defaults, "w:rPrDefault"), "w:rPr");
    pugi::xml_node fonts = child_or_add(rpr, "w:rFonts", true);
    // An explicit East-Asian default that the upload already sets is kept.
    if (!fonts.attribute("w:eastAsia")) set_attr(fonts, "w:eastAsia", font);
  }
  return to_text(upload);
}

std::string ReferenceDocs::pandoc_default(const std::string& pandoc, std::string& error) {
  // pandoc prints the data file to standard output, so its bytes are the whole .docx; the run gets
  // 30 seconds.
  const auto result = run_process({pandoc, "--print-default-data-file", "reference.docx"}, {},
                                  std::chrono::seconds(30));
  if (!result.started) {
    error = result.spawn_error;
    return {};
  }
  // A zero exit with no output also counts as a failure; stderr goes into the message.
  if (result.exit_code != 0 || result.out.empty()) {
    error = "pandoc could not give its reference document: " + result.err;
    return {};
  }
  return result.out;
}

std::optional<std::string> ReferenceDocs::upload_problem(std::string_view upload) {
  const std::string refusal = "请上传有效的 Word 文档（.docx）";
  const auto styles = read_zip_entry(upload, "word/styles.xml", kMaxStylesXml);
  // Both parts must be present within their caps (8 MiB and 1 MiB); anything else gets the single
  // user-facing refusal.
  if (!styles || !read_zip_entry(upload, "[Content_Types].xml", 1u << 20)) return refusal;
  // The converter reads these parts of the template for every document; parts nested absurdly
  // deep would make each of those conversions run into its time limit.
  const auto theme = read_zip_entry(upload, "word/theme/theme1.xml", 4u << 20);
  // The theme is optional; when present it is held to the same 64-level depth limit as styles.xml.
  if (xml_nests_deeper_than(*styles, kMaxTemplateXmlDepth) ||
      (theme && xml_nests_deeper_than(*theme, kMaxTemplateXmlDepth))) {
    return kTemplateTooDeepMessage;
  }
  pugi::xml_document doc;
  // Depth is checked before the full parse; styles.xml must then parse and have a w:styles root.
  if (!doc.load_buffer(styles->data(), styles->size()) || !doc.child("w:styles")) return refusal;
  // Nothing means the upload is accepted.
  return std::nullopt;
}

std::string ReferenceDocs::build(const TemplateStyle& style,
                                 const std::optional<std::string>& upload,
                                 const std::filesystem::path& out) const {
  // Returns the message of the first step that fails, or whatever write_zip_with returns when
  // writing out.
  const auto base_styles = read_zip_entry(base_, "word/styles.xml", kMaxStylesXml);
  if (!base_styles) return "the base reference document has no styles";
  // The base styles are restyled first; with an upload they become the complete set that the
  // upload's styles are filled from.
  std::string styles = restyle_styles_xml(*base_styles, style);
  if (styles.empty()) return "the base reference styles do not parse";
  std::map<std::string, std::string> parts;
  if (upload) {
    const auto uploaded = read_zip_entry(*upload, "word/styles.xml", kMaxStylesXml);
    if (!uploaded) return "请上传有效的 Word 文档（.docx）";
    styles = complete_styles_xml(*uploaded, styles, style.east_asian_font);
    if (styles.empty()) return "请上传有效的 Word 文档（.docx）";
    // The document's theme keeps the colours and fonts its own styles refer to.
    if (auto theme = read_zip_entry(*upload, "word/theme/theme1.xml", 4u << 20)) {
      parts["word/theme/theme1.xml"] = std::move(*theme);
    }
  }
  parts["word/styles.xml"] = std::move(styles);
  const auto base_document = read_zip_entry(base_, "word/document.xml", kMaxStylesXml);
  if (!base_document) return "the base reference document has no body";
  // The upload's document.xml is optional; without it the template's margins apply.
  const auto upload_document =
      upload ? read_zip_entry(*upload, "word/document.xml", kMaxStylesXml) : std::nullopt;
  std::string document = set_page_layout(*base_document, style.page_margins,
                                         upload_document ? *upload_document : std::string_view{});
  if (document.empty()) return "the base reference body does not parse";
  parts["word/document.xml"] = std::move(document);
  // Writes base_ to out with the listed parts replaced.
  return write_zip_with(base_, parts, out);
}

}  // namespace quorv::service
