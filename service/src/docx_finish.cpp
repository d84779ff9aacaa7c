/*
 * Finishes a Word package in place: it sets the title property, gives bare "Thinking" and "QuoteN"
 * styles a look, sizes every table's columns from the text in them, keeps short rows from
 * splitting across pages and adds a centred "page / pages" footer when the section has none.
 * finish_docx drives the rest. The styles part is read before the body because table_text_points
 * takes the table text size from it, and arrange_tables turns that size into twips per em. Changed
 * parts are gathered in a map, written to a staged copy beside the file, and the copy then
 * replaces it. An empty result means success; any other result is a message.
 */
#include "docx_finish.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "docx_package.hpp"
#include "read_file.hpp"

namespace quorv::service {
namespace {

// Passed as the size limit to every read_zip_entry call below.
constexpr std::size_t kMaxPart = 64u << 20;
// The footer part and the relation id added when the body's section has no footer reference. The
// relation's Target drops the leading "word/" (substr(5)) because relations in word/_rels resolve
// relative to the word folder.
constexpr const char* kFooterPart = "word/quorvix-page-number.xml";
constexpr const char* kFooterRelation = "rIdQuorvixPageNumber";

// Text is measured in ems of the body size: a CJK character is one, a Latin letter or digit at
// most some 0.62 (the widest digits of the faces Word and LibreOffice fall back to); a cell adds
// its left and right margins.
constexpr double kLatinEm = 0.64;
// Twips, added to both the minimum and the desired width of a column after its ems are converted.
constexpr double kCellMargins = 230;
// A cell this short (six CJK characters, ten digits) is never broken: a label or a heading such
// as "负责人" reads badly one character a line.
constexpr double kShortCell = 6;
// A row longer than this (in ems) is left free to break: kept whole it could be taller than a page.
constexpr double kLongestWholeRow = 1200;
// One unbreakable word (an address) may claim at most this share of the text width.
constexpr double kWidestWord = 0.45;

// Raw output adds no indentation, so no whitespace is slipped into text runs.
std::string to_text(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// Characters Word sets a full em wide, between which it may break a line.
bool wide(std::uint32_t cp) {
  // Each such character counts one em and is a break opportunity of its own, so it ends the
  // current unbreakable run.
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1FAFF) ||
         (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Widths are in ems of the table text size until arrange_table converts them to twips. Across
// paragraphs and cells each field keeps the largest value seen.
struct Extent {
  double desired = 0;    // the longest paragraph on one line
  double minimum = 0;    // the longest run that cannot break
  bool numeric = false;  // that run is a number ("1,284,530.75", "-3.7%", a card number)
};

bool number_character(std::uint32_t cp) {
  return (cp >= '0' && cp <= '9') || cp == '.' || cp == ',' || cp == '%' || cp == '-' ||
         cp == '+' || cp == 0x2212;
}

// UTF-8 is decoded by hand, and a sequence cut short by the end of the text uses only the bytes
// present. A space counts half a Latin em and a tab four. Example: "1,284,530.75" is 12 narrow
// characters, so 7.68 ems with numeric true. For "abc 12", "abc" sets the minimum to 1.92 with
// numeric false, and "12" (1.28) does not replace it.
void measure_text(std::string_view text, Extent& extent) {
  double line = 0;
  double word = 0;
  bool numeric = true;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      cp = lead & 0x07;
      length = 4;
    } else if (lead >= 0xE0) {
      cp = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      cp = lead & 0x1F;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += length;
    if (cp == ' ' || cp == '\t') {
      line += (cp == '\t' ? 4 : 0.5) * kLatinEm;
      word = 0;
      numeric = true;
    } else if (wide(cp)) {
      line += 1;
      word = 0;
      numeric = true;
      // A wide character only raises a minimum below one em. It marks the minimum non-numeric.
      if (extent.minimum < 1.0) {
        extent.minimum = 1.0;
        extent.numeric = false;
      }
    } else {
      line += kLatinEm;
      word += kLatinEm;
      numeric = numeric && number_character(cp);
      // Only a strictly longer run replaces the minimum, so numeric always describes the longest
      // run; on a tie the first run wins.
      if (word > extent.minimum) {
        extent.minimum = word;
        extent.numeric = numeric;
      }
    }
  }
  // One call measures one paragraph, so desired ends as the longest paragraph of the cell.
  extent.desired = std::max(extent.desired, line);
}

// The text of one cell paragraph by paragraph, formulas included.
Extent measure_cell(pugi::xml_node cell) {
  Extent extent;
  for (const auto& p : cell.select_nodes(".//w:p")) {
    std::string text;
    // Formula text (m:t) is counted like body text. A w:tab becomes '\t' so that measure_text
    // counts it as four Latin ems.
    for (const auto& t : p.node().select_nodes(".//w:t | .//m:t | .//w:tab")) {
      const pugi::xml_node node = t.node();
      if (std::string_view(node.name()) == "w:tab") {
        text += '\t';
      } else {
        text += node.text().get();
      }
    }
    measure_text(text, extent);
  }
  // Example: "负责人" has a desired width of 3 ems, so its minimum becomes 3 and it is treated as a
  // number. column_widths then never squeezes it below its full length.
  if (extent.desired <= kShortCell) {
    // Kept whole like a number.
    extent.minimum = extent.desired;
    extent.numeric = true;
  }
  return extent;
}

// Children of OOXML properties must keep schema order, so the new child goes before the first
// child named in `later`; when none is present it is appended.
pugi::xml_node insert_before_any(pugi::xml_node parent, const char* name,
                                 std::initializer_list<std::string_view> later) {
  for (pugi::xml_node child : parent.children()) {
    for (const auto& l : later) {
      if (l == child.name()) return parent.insert_child_before(name, child);
    }
  }
  return parent.append_child(name);
}

// A missing child is created as the first child of its parent.
pugi::xml_node child_or_first(pugi::xml_node parent, const char* name) {
  pugi::xml_node node = parent.child(name);
  return node ? node : parent.prepend_child(name);
}

// Page width minus the left and right margins, in twips, with defaults for missing attributes. A
// result of one inch (1440) or less falls back to 9026, which is 11906 − 1440 − 1440, the result
// of the defaults.
double text_width(const pugi::xml_node body) {
  const pugi::xml_node section = body.child("w:sectPr");
  const double page = section.child("w:pgSz").attribute("w:w").as_double(11906);
  const pugi::xml_node margins = section.child("w:pgMar");
  const double width = page - margins.attribute("w:left").as_double(1440) -
                       margins.attribute("w:right").as_double(1440);
  return width > 1440 ? width : 9026;
}

// Column widths like a browser's automatic table layout: the room each column's text wants when
// everything fits, else each column's longest word plus a share of what is left. When even the
// longest words do not fit, numbers (and short cells) keep theirs and the other columns share
// what is left, breaking their words.
std::vector<double> column_widths(const std::vector<Extent>& columns, double available) {
  // Example with available 9000: if the columns want {8000, min 2000} and {4000, min 1000}, then
  // want 12000 is more than 9000 while least 3000 fits. Each column gets its minimum plus a share
  // of the spare room (6000) weighted by desired minus minimum, giving 2000 + 6000·6000/9000 =
  // 6000 and 1000 + 6000·3000/9000 = 3000.
  double want = 0;
  double least = 0;
  double numbers = 0;
  for (const auto& c : columns) {
    want += c.desired;
    least += c.minimum;
    if (c.numeric) numbers += c.minimum;
  }
  const double words = least - numbers;
  std::vector<double> widths;
  for (const auto& c : columns) {
    if (want <= available) {
      widths.push_back(c.desired * available / want);
    } else if (least >= available && numbers < available && words > 0) {
      widths.push_back(c.numeric ? c.minimum : c.minimum * (available - numbers) / words);
    } else if (least >= available) {
      // When the numbers alone do not fit, or no word columns exist, every minimum is scaled by
      // the same factor.
      widths.push_back(c.minimum * available / least);
    } else {
      const double spare = want - least;
      widths.push_back(c.minimum +
                       (spare > 0 ? (available - least) * (c.desired - c.minimum) / spare : 0));
    }
  }
  return widths;
}

void arrange_table(pugi::xml_node table, double available, double twips_per_em) {
  pugi::xml_node grid = table.child("w:tblGrid");
  std::vector<pugi::xml_node> grid_columns;
  for (pugi::xml_node col : grid.children("w:gridCol")) grid_columns.push_back(col);
  // A table without a grid has nothing to size and is left as it is.
  if (grid_columns.empty()) return;
  std::vector<Extent> columns(grid_columns.size());
  bool first_row = true;
  for (pugi::xml_node row : table.children("w:tr")) {
    std::size_t column = 0;
    double row_length = 0;
    for (pugi::xml_node cell : row.children("w:tc")) {
      // Only cells spanning one grid column set a column's widths, but a spanned cell still
      // advances the column index by its span. Cells past the grid's column count are ignored.
      const int span =
          std::max(1, cell.child("w:tcPr").child("w:gridSpan").attribute("w:val").as_int(1));
      Extent extent = measure_cell(cell);
      row_length += extent.desired;
      // The bold widening applies after row_length has been added, so the 1200-em row limit
      // ignores it.
      if (first_row) extent.desired *= 1.1;  // the header is bold
      if (span == 1 && column < columns.size()) {
        columns[column].desired = std::max(columns[column].desired, extent.desired);
        Extent& c = columns[column];
        if (extent.minimum > c.minimum) {
          c.minimum = extent.minimum;
          c.numeric = extent.numeric;
        }
      }
      column += static_cast<std::size_t>(span);
    }
    first_row = false;
    pugi::xml_node properties = child_or_first(row, "w:trPr");
    // Rows whose cells together want at most 1200 ems are kept on one page. A row that already has
    // cantSplit is left as it is.
    if (row_length <= kLongestWholeRow && !properties.child("w:cantSplit")) {
      insert_before_any(properties, "w:cantSplit",
                        {"w:trHeight", "w:tblHeader", "w:tblCellSpacing", "w:jc", "w:hidden"});
    }
  }
  // Example at 10.5 pt (210 twips per em): "1,284,530.75" at 7.68 ems gives a minimum of 1612.8 +
  // 230 = 1842.8 twips, unless that exceeds 45% of the text width.
  const double widest_word = available * kWidestWord;
  for (auto& c : columns) {
    c.minimum = std::min(c.minimum * twips_per_em + kCellMargins, widest_word);
    c.desired = std::max(c.desired * twips_per_em + kCellMargins, c.minimum);
  }
  const std::vector<double> widths = column_widths(columns, available);
  std::vector<long> twips;
  long total = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // Each width is truncated to whole twips with at least one. The table width is the sum of
    // these same values, so it matches the grid exactly.
    twips.push_back(std::max(1L, static_cast<long>(widths[i])));
    total += twips.back();
    grid_columns[i].attribute("w:w").set_value(std::to_string(twips.back()).c_str());
  }
  // A fixed layout: Word and LibreOffice both show exactly these widths.
  pugi::xml_node table_properties = child_or_first(table, "w:tblPr");
  pugi::xml_node table_width = table_properties.child("w:tblW");
  if (!table_width) {
    table_width = insert_before_any(table_properties, "w:tblW",
                                    {"w:jc", "w:tblCellSpacing", "w:tblInd", "w:tblBorders",
                                     "w:shd", "w:tblLayout", "w:tblCellMar", "w:tblLook"});
  }
  // The attributes are removed and re-added, so an existing width of another type (pct or auto)
  // becomes a fixed dxa width.
  table_width.remove_attribute("w:type");
  table_width.remove_attribute("w:w");
  table_width.append_attribute("w:type") = "dxa";
  table_width.append_attribute("w:w") = std::to_string(total).c_str();
  pugi::xml_node layout = table_properties.child("w:tblLayout");
  if (!layout) {
    layout = insert_before_any(table_properties, "w:tblLayout", {"w:tblCellMar", "w:tblLook"});
  }
  layout.remove_attribute("w:type");
  layout.append_attribute("w:type") = "fixed";
  // A second pass sets each cell's width to the sum of the grid columns it spans. A span reaching
  // past the grid is cut off at the last column.
  for (pugi::xml_node row : table.children("w:tr")) {
    std::size_t column = 0;
    for (pugi::xml_node cell : row.children("w:tc")) {
      pugi::xml_node properties = child_or_first(cell, "w:tcPr");
      const int span = std::max(1, properties.child("w:gridSpan").attribute("w:val").as_int(1));
      long width = 0;
      for (int k = 0; k < span && column < twips.size(); ++k) width += twips[column++];
      properties.remove_child("w:tcW");
      pugi::xml_node cell_width = properties.prepend_child("w:tcW");
      cell_width.append_attribute("w:w") = std::to_string(width).c_str();
      cell_width.append_attribute("w:type") = "dxa";
    }
  }
}

// Returns a null node when no style has the id; the callers test for that.
pugi::xml_node style_with_id(pugi::xml_node styles, std::string_view id) {
  for (pugi::xml_node style : styles.children("w:style")) {
    if (id == style.attribute("w:styleId").value()) return style;
  }
  return {};
}

// A style pandoc made up for a custom style name: a name and a base, nothing else.
bool made_up(pugi::xml_node style) {
  return style && !style.child("w:pPr") && !style.child("w:rPr");
}

void set(pugi::xml_node node, const char* name, const std::string& value) {
  node.remove_attribute(name);
  node.append_attribute(name) = value.c_str();
}

// Values are in OOXML units: the border size is in eighths of a point (18 is 2.25 pt), spacing and
// indents are in twips, and the run size is in half-points (20 is 10 pt).
void style_thinking(pugi::xml_node style) {
  pugi::xml_node paragraph = style.append_child("w:pPr");
  pugi::xml_node border = paragraph.append_child("w:pBdr").append_child("w:left");
  set(border, "w:val", "single");
  set(border, "w:sz", "18");
  set(border, "w:space", "8");
  set(border, "w:color", "A8A59D");
  pugi::xml_node shade = paragraph.append_child("w:shd");
  set(shade, "w:val", "clear");
  set(shade, "w:color", "auto");
  set(shade, "w:fill", "F7F5F0");
  pugi::xml_node spacing = paragraph.append_child("w:spacing");
  set(spacing, "w:before", "0");
  set(spacing, "w:after", "0");
  pugi::xml_node indent = paragraph.append_child("w:ind");
  set(indent, "w:left", "240");
  set(indent, "w:right", "120");
  pugi::xml_node run = style.append_child("w:rPr");
  set(run.append_child("w:color"), "w:val", "666666");
  set(run.append_child("w:sz"), "w:val", "20");
  set(run.append_child("w:szCs"), "w:val", "20");
}

// The indent is the level times a step taken from BlockText's left (or start) indent, else 420
// twips. Example: Quote2 with BlockText indented 567 gets 1134, and Quote3 without BlockText gets
// 1260. pugixml's null nodes give zero attributes, so a missing BlockText falls through to 420.
void style_quote(pugi::xml_node style, int level, pugi::xml_node block_text) {
  if (block_text) {
    pugi::xml_node based = style.child("w:basedOn");
    if (!based) based = style.insert_child_after("w:basedOn", style.child("w:name"));
    set(based, "w:val", "BlockText");
  }
  const pugi::xml_node base_indent = block_text.child("w:pPr").child("w:ind");
  double step = base_indent.attribute("w:left").as_double(0);
  if (step <= 0) step = base_indent.attribute("w:start").as_double(0);
  if (step <= 0) step = 420;
  pugi::xml_node indent = style.append_child("w:pPr").append_child("w:ind");
  set(indent, "w:left", std::to_string(static_cast<long>(step * level)));
}

// Two fields, PAGE and NUMPAGES, joined by " / ", centred in grey at 9 pt (size 18 half-points).
// Each field's cached text "1" shows until the reader updates the fields.
std::string footer_xml() {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
         R"(<w:p><w:pPr><w:jc w:val="center"/><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr></w:pPr>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:fldChar w:fldCharType="begin"/></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:instrText xml:space="preserve"> PAGE </w:instrText></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:fldChar w:fldCharType="separate"/></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:t>1</w:t></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:fldChar w:fldCharType="end"/></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:t xml:space="preserve"> / </w:t></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:fldChar w:fldCharType="begin"/></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:instrText xml:space="preserve"> NUMPAGES </w:instrText></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:fldChar w:fldCharType="separate"/></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:t>1</w:t></w:r>)"
         R"(<w:r><w:rPr><w:color w:val="888888"/><w:sz w:val="18"/></w:rPr><w:fldChar w:fldCharType="end"/></w:r>)"
         R"(</w:p></w:ftr>)";
}

// parse_ws_pcdata_single keeps a text node made only of whitespace, such as a w:t holding one
// space, which default parsing would drop.
bool load(pugi::xml_document& doc, const std::string& text) {
  return static_cast<bool>(doc.load_buffer(text.data(), text.size(),
                                           pugi::parse_default | pugi::parse_ws_pcdata_single));
}

// The size table text is set in: the first size on the way from the style of table paragraphs
// ("Compact") through the styles it is based on, else the document's default, in points.
double table_text_points(std::string_view styles_xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(styles_xml.data(), styles_xml.size())) return 12;
  const pugi::xml_node styles = doc.child("w:styles");
  std::string id = "Compact";
  for (int depth = 0; depth < 10 && !id.empty(); ++depth) {
    const pugi::xml_node style = style_with_id(styles, id);
    if (!style) break;
    if (const auto size = style.child("w:rPr").child("w:sz")) {
      return size.attribute("w:val").as_double(24) / 2;
    }
    id = style.child("w:basedOn").attribute("w:val").value();
  }
  const auto size =
      styles.child("w:docDefaults").child("w:rPrDefault").child("w:rPr").child("w:sz");
  return size ? size.attribute("w:val").as_double(24) / 2 : 12;
}

}  // namespace

// One point is 20 twips, so body_points·20 is twips per em (12 pt gives 240). Every w:tbl, nested
// ones included, is sized against the body's text width. An unparsable body is returned unchanged.
std::string arrange_tables(std::string_view document_xml, double body_points) {
  pugi::xml_document doc;
  if (!doc.load_buffer(document_xml.data(), document_xml.size(),
                       pugi::parse_default | pugi::parse_ws_pcdata_single)) {
    return std::string(document_xml);
  }
  const pugi::xml_node body = doc.child("w:document").child("w:body");
  const double available = text_width(body);
  for (const auto& table : doc.select_nodes("//w:tbl")) {
    arrange_table(table.node(), available, body_points * 20);
  }
  return to_text(doc);
}

std::string quiet_styles(std::string_view styles_xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(styles_xml.data(), styles_xml.size(),
                       pugi::parse_default | pugi::parse_ws_pcdata_single)) {
    return std::string(styles_xml);
  }
  pugi::xml_node styles = doc.child("w:styles");
  if (pugi::xml_node thinking = style_with_id(styles, "Thinking"); made_up(thinking)) {
    style_thinking(thinking);
  }
  const pugi::xml_node block_text = style_with_id(styles, "BlockText");
  for (pugi::xml_node style : styles.children("w:style")) {
    const std::string_view id = style.attribute("w:styleId").value();
    // Only ids of "Quote" followed by one or two digits qualify, such as "Quote1" or "Quote12".
    // "Quote", "QuoteText" and longer numbers are skipped, which keeps stoi small.
    if (!id.starts_with("Quote") || id.size() == 5 || !made_up(style)) continue;
    const std::string_view digits = id.substr(5);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos || digits.size() > 2) {
      continue;
    }
    style_quote(style, std::stoi(std::string(digits)), block_text);
  }
  return to_text(doc);
}

std::string finish_docx(const std::filesystem::path& docx, const std::string& title) {
  const auto package = read_all(docx);
  if (!package) return "cannot read " + docx.string();
  std::map<std::string, std::string> parts;

  const auto core = read_zip_entry(*package, "docProps/core.xml", kMaxPart);
  if (!core) return "the document has no core properties";
  pugi::xml_document core_doc;
  if (!load(core_doc, *core)) return "the core properties do not parse";
  // The title is replaced whole, and the element is created first in the core properties when
  // missing.
  pugi::xml_node properties = core_doc.first_child();
  pugi::xml_node title_node = properties.child("dc:title");
  if (!title_node) title_node = properties.prepend_child("dc:title");
  title_node.remove_children();
  title_node.append_child(pugi::node_pcdata).set_value(title.c_str());
  parts["docProps/core.xml"] = to_text(core_doc);

  const auto styles = read_zip_entry(*package, "word/styles.xml", kMaxPart);
  // Without a styles part, styles are left untouched and tables are measured at 12 pt.
  if (styles) parts["word/styles.xml"] = quiet_styles(*styles);
  const auto document = read_zip_entry(*package, "word/document.xml", kMaxPart);
  if (!document) return "the document has no body";
  pugi::xml_document document_doc;
  // The arranged body is parsed again because the footer reference must go into its section.
  if (!load(document_doc, arrange_tables(*document, styles ? table_text_points(*styles) : 12))) {
    return "the body does not parse";
  }
  pugi::xml_node body = document_doc.child("w:document").child("w:body");
  pugi::xml_node section = body.child("w:sectPr");
  if (!section) section = body.append_child("w:sectPr");
  // The footer is added only when the section has none. When the relations or the content types
  // are missing or do not parse, the footer is skipped without an error.
  if (!section.child("w:footerReference")) {
    const auto relations = read_zip_entry(*package, "word/_rels/document.xml.rels", kMaxPart);
    const auto types = read_zip_entry(*package, "[Content_Types].xml", kMaxPart);
    pugi::xml_document relations_doc;
    pugi::xml_document types_doc;
    if (relations && types && load(relations_doc, *relations) && load(types_doc, *types)) {
      pugi::xml_node relation = relations_doc.child("Relationships").append_child("Relationship");
      set(relation, "Id", kFooterRelation);
      set(relation, "Type",
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer");
      set(relation, "Target", std::string(kFooterPart).substr(5));
      pugi::xml_node type = types_doc.child("Types").append_child("Override");
      set(type, "PartName", std::string("/") + kFooterPart);
      set(type, "ContentType",
          "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml");
      pugi::xml_node reference =
          insert_before_any(section, "w:footerReference", {"w:endnotePr",
                                                           "w:footnotePr",
                                                           "w:type",
                                                           "w:pgSz",
                                                           "w:pgMar",
                                                           "w:paperSrc",
                                                           "w:pgBorders",
                                                           "w:lnNumType",
                                                           "w:pgNumType",
                                                           "w:cols",
                                                           "w:formProt",
                                                           "w:vAlign",
                                                           "w:noEndnote",
                                                           "w:titlePg",
                                                           "w:textDirection",
                                                           "w:bidi",
                                                           "w:rtlGutter",
                                                           "w:docGrid",
                                                           "w:printerSettings",
                                                           "w:sectPrChange"});
      set(reference, "w:type", "default");
      set(reference, "r:id", kFooterRelation);
      // The relation, the content type and the footer part are written together, only in this
      // branch, so no reference is added without its part.
      parts["word/_rels/document.xml.rels"] = to_text(relations_doc);
      parts["[Content_Types].xml"] = to_text(types_doc);
      parts[kFooterPart] = footer_xml();
    }
  }
  parts["word/document.xml"] = to_text(document_doc);

  // The package is written to a sibling ".finished" file that then replaces the original; a failed
  // write removes the staged file and leaves the original as it was.
  const std::filesystem::path staged = docx.string() + ".finished";
  if (auto error = write_zip_with(*package, parts, staged); !error.empty()) {
    std::error_code ec;
    std::filesystem::remove(staged, ec);
    return error;
  }
  std::error_code ec;
  std::filesystem::rename(staged, docx, ec);
  return ec ? "cannot replace " + docx.string() : std::string();
}

}  // namespace quorv::service
