#include "excel_converter.hpp"

#include "utf8_text.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>

namespace quorv::service {
namespace {

std::string node_text(cmark_node* node) {
  std::string out;
  cmark_iter* iter = cmark_iter_new(node);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* cur = cmark_iter_get_node(iter);
    const auto type = cmark_node_get_type(cur);
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
      if (const char* lit = cmark_node_get_literal(cur)) out += lit;
    } else if (type == CMARK_NODE_SOFTBREAK) {
      out += ' ';
    } else if (type == CMARK_NODE_LINEBREAK) {
      out += '\n';
    } else if (type == CMARK_NODE_HTML_INLINE) {
      std::string lit = cmark_node_get_literal(cur) ? cmark_node_get_literal(cur) : "";
      std::transform(lit.begin(), lit.end(), lit.begin(), ::tolower);
      if (lit.starts_with("<br")) out += '\n';
    }
  }
  cmark_iter_free(iter);
  return out;
}

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\n");
  return s.substr(b, e - b + 1);
}

std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Display width for column sizing: CJK and other wide characters count double.
double display_width(std::string_view s) {
  double w = 0;
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      w += 1;
    } else if ((u & 0xC0) != 0x80) {
      w += 2;
    }
  }
  return w;
}

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

}  // namespace

std::vector<MarkdownTable> find_tables(std::string_view markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  if (cmark_syntax_extension* table = cmark_find_syntax_extension("table")) {
    cmark_parser_attach_syntax_extension(parser, table);
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  cmark_node* doc = cmark_parser_finish(parser);
  cmark_parser_free(parser);

  std::vector<MarkdownTable> tables;
  std::string heading;
  // Tables may sit inside lists or quotes, so walk the whole tree, not only the top level.
  cmark_iter* iter = cmark_iter_new(doc);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    if (cmark_node_get_type(node) == CMARK_NODE_HEADING) {
      heading = trim(node_text(node));
      continue;
    }
    if (std::string_view(cmark_node_get_type_string(node)) != "table") continue;
    MarkdownTable table;
    table.heading = heading;
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
      std::vector<std::string> cells;
      for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
        cells.push_back(trim(node_text(cell)));
      }
      table.rows.push_back(std::move(cells));
    }
    tables.push_back(std::move(table));
    // Skip the table's inside; its cells are already read.
    cmark_iter_reset(iter, node, CMARK_EVENT_EXIT);
  }
  cmark_iter_free(iter);
  cmark_node_free(doc);
  return tables;
}

std::optional<CellNumber> parse_cell_number(std::string_view text) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  CellNumber n;
  std::string s(text);
  if (s.back() == '%') {
    n.percent = true;
    s.pop_back();
  }
  std::string digits;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    if (s[i] == '-') digits.push_back('-');
    ++i;
  }
  const std::size_t int_begin = i;
  std::size_t int_digits = 0;
  std::size_t group = 0;
  bool grouped = false;
  for (; i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == ','); ++i) {
    if (s[i] == ',') {
      // Thousands separators must sit every three digits.
      if (int_digits == 0 || (grouped && group != 3) || (!grouped && int_digits > 3)) {
        return std::nullopt;
      }
      grouped = true;
      group = 0;
      continue;
    }
    digits.push_back(s[i]);
    ++int_digits;
    ++group;
  }
  if (grouped && group != 3) return std::nullopt;
  // "007" or "0123" are codes, not numbers.
  if (int_digits > 1 && s[int_begin] == '0') return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    digits.push_back('.');
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      digits.push_back(s[i++]);
      ++n.decimals;
    }
    if (n.decimals == 0) return std::nullopt;
  }
  if (i != s.size() || int_digits == 0) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  n.value = n.percent ? value / 100.0 : value;
  return n;
}

std::vector<std::string> sheet_names(const std::vector<MarkdownTable>& tables) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::string base;
    for (char c : tables[t].heading) {
      if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\' ||
          static_cast<unsigned char>(c) < 0x20) {
        continue;
      }
      base.push_back(c);
    }
    base = trim(base);
    while (!base.empty() && base.front() == '\'') base.erase(base.begin());
    while (!base.empty() && base.back() == '\'') base.pop_back();
    if (base.empty() || lower_ascii(base) == "history") base = "表格" + std::to_string(t + 1);
    std::string name = cut_code_points(base, 31);
    for (int k = 2; used.contains(lower_ascii(name)); ++k) {
      const std::string suffix = " (" + std::to_string(k) + ")";
      name = cut_code_points(base, 31 - code_points(suffix)) + suffix;
    }
    used.insert(lower_ascii(name));
    names.push_back(name);
  }
  return names;
}

ExcelResult write_workbook(std::string_view markdown, const std::filesystem::path& out) {
  const auto tables = find_tables(markdown);
  if (tables.empty()) return {false, kNoTablesMessage, true};
  const auto names = sheet_names(tables);

  lxw_workbook* workbook = workbook_new(out.c_str());
  if (workbook == nullptr) return {false, "cannot create workbook " + out.string(), false};
  lxw_format* header = workbook_add_format(workbook);
  format_set_bold(header);
  format_set_bg_color(header, 0xD9E2F3);
  format_set_border(header, LXW_BORDER_THIN);
  format_set_text_wrap(header);
  format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
  lxw_format* text = workbook_add_format(workbook);
  format_set_border(text, LXW_BORDER_THIN);
  format_set_text_wrap(text);
  format_set_align(text, LXW_ALIGN_VERTICAL_TOP);
  lxw_format* number = workbook_add_format(workbook);
  format_set_border(number, LXW_BORDER_THIN);
  format_set_align(number, LXW_ALIGN_VERTICAL_TOP);
  // One percent format per number of decimals, made on first use.
  std::vector<lxw_format*> percent_formats(11, nullptr);
  std::vector<lxw_format*> decimal_formats(11, nullptr);

  for (std::size_t t = 0; t < tables.size(); ++t) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, names[t].c_str());
    if (sheet == nullptr) {
      workbook_close(workbook);
      return {false, "cannot add sheet " + names[t], false};
    }
    std::vector<double> widths;
    const auto& rows = tables[t].rows;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        const std::string& value = rows[r][c];
        if (widths.size() <= c) widths.resize(c + 1, 8);
        widths[c] = std::max(widths[c], std::min(60.0, display_width(value) + 2));
        const auto parsed = r == 0 ? std::nullopt : parse_cell_number(value);
        if (!parsed) {
          worksheet_write_string(sheet, row, col, value.c_str(), r == 0 ? header : text);
          continue;
        }
        lxw_format* format = number;
        const auto decimals = static_cast<std::size_t>(std::min(parsed->decimals, 10));
        auto& cache = parsed->percent ? percent_formats : decimal_formats;
        if (parsed->percent || parsed->decimals > 0) {
          if (cache[decimals] == nullptr) {
            std::string pattern = "0";
            if (decimals > 0) {
              pattern += '.';
              pattern.append(decimals, '0');
            }
            if (parsed->percent) pattern += "%";
            cache[decimals] = workbook_add_format(workbook);
            format_set_num_format(cache[decimals], pattern.c_str());
            format_set_border(cache[decimals], LXW_BORDER_THIN);
            format_set_align(cache[decimals], LXW_ALIGN_VERTICAL_TOP);
          }
          format = cache[decimals];
        }
        worksheet_write_number(sheet, row, col, parsed->value, format);
      }
    }
    for (std::size_t c = 0; c < widths.size(); ++c) {
      worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), widths[c],
                           nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);
  }
  const lxw_error error = workbook_close(workbook);
  if (error != LXW_NO_ERROR) return {false, lxw_strerror(error), false};
  return {true, {}, false};
}

}  // namespace quorv::service
