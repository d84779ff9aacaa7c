/*
 * Turns the Markdown tables of an answer into an xlsx workbook with one sheet per table.
 * write_workbook first refuses answers whose tables count_table_cells finds too large, then
 * shortens every table row with without_cells_past_header. It parses the shortened text with
 * cmark-gfm's table extension in find_tables and names the sheets together with the notes sheet
 * and the sheet of cuts through sheet_names. Cells go through CellWriter between begin_sheet and
 * finish_sheet, and column widths are gathered as the cells are written. Texts past Excel's cell
 * limit are shortened by fit_cell and listed on a sheet that opens first; the StopCheck is polled
 * between parse pieces and every 4096 cells.
 */
#include "excel_converter.hpp"

#include "excel_cell_writer.hpp"
#include "excel_notes_sheet.hpp"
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

// Flattens the inline content under a node by walking every entered node: text and code literals
// are kept, soft breaks become spaces, and hard breaks and any inline HTML starting with "<br" in
// any case become newlines. Emphasis and link nodes add only their children's text. The iterator
// is freed here; the node stays the caller's.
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

// Strips spaces, tabs and newlines from both ends, keeping carriage returns; an empty or all-blank
// string gives an empty one.
std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\n");
  return s.substr(b, e - b + 1);
}

// Counts UTF-8 code points by counting every byte that is not a continuation byte (10xxxxxx), so a
// two-byte "é" counts 1.
std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Display width for column sizing: CJK and other wide characters count double.
double display_width(std::string_view s) {
  // Each ASCII byte counts 1 and the lead byte of every multi-byte character counts 2, so any
  // non-ASCII character is counted double; continuation bytes add nothing. "表格a" gives 5.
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

// Lowercases byte by byte; sheet names are compared through it because Excel treats names
// differing only in case as the same.
std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

}  // namespace

// Returns the tables in document order, each with its trimmed cell texts and markup and the text
// of the last heading seen before it, at any level and anywhere in the tree. Returns nullopt as
// soon as should_stop says so; an empty StopCheck is never called.
std::optional<std::vector<MarkdownTable>> find_tables(std::string_view markdown,
                                                      const StopCheck& should_stop) {
  // The extensions must be registered before "table" can be looked up; when it is not found the
  // parser still runs but yields no table nodes.
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
  if (cmark_syntax_extension* table = cmark_find_syntax_extension("table")) {
    cmark_parser_attach_syntax_extension(parser.get(), table);
  }
  // Fed in pieces that end at line ends, so that a client who left or a passed deadline stops
  // the reading between pieces.
  constexpr std::size_t kPiece = 32u << 10;
  // A piece runs to the first newline at or after 32 KiB: a text with its first such newline at
  // byte 40,000 is fed 40,001 bytes first. A remainder of 32 KiB or less, or one with no later
  // newline, goes in whole.
  for (std::string_view rest = markdown; !rest.empty();) {
    if (should_stop && should_stop()) return std::nullopt;
    const std::size_t line_end =
        rest.size() <= kPiece ? std::string_view::npos : rest.find('\n', kPiece);
    const std::size_t end = line_end == std::string_view::npos ? rest.size() : line_end + 1;
    cmark_parser_feed(parser.get(), rest.data(), end);
    rest.remove_prefix(end);
  }
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);

  std::vector<MarkdownTable> tables;
  std::string heading;
  std::size_t cells_read = 0;
  // Tables may sit inside lists or quotes, so walk the whole tree, not only the top level.
  std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(doc.get()),
                                                               &cmark_iter_free);
  cmark_event_type ev;
  while ((ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (cmark_node_get_type(node) == CMARK_NODE_HEADING) {
      heading = trim(node_text(node));
      continue;
    }
    // The table node's type comes from the extension, so it is matched by its type string.
    if (std::string_view(cmark_node_get_type_string(node)) != "table") continue;
    MarkdownTable table;
    table.heading = heading;
    // Rows are the table's children with the header row first, and cells are the rows' children; a
    // cell's markup sits at the same index as its text.
    for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
      std::vector<std::string> cells;
      std::vector<CellMarkup> markup;
      for (cmark_node* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
        // The cell count runs across all tables, so the stop check comes once per 4096 cells
        // however the cells are spread.
        if (++cells_read % 4096 == 0 && should_stop && should_stop()) return std::nullopt;
        cells.push_back(trim(node_text(cell)));
        markup.push_back(read_cell_markup(cell));
      }
      table.rows.push_back(std::move(cells));
      table.markup.push_back(std::move(markup));
    }
    tables.push_back(std::move(table));
    // Skip the table's inside; its cells are already read.
    cmark_iter_reset(iter.get(), node, CMARK_EVENT_EXIT);
  }
  return tables;
}

namespace {

// A table's delimiter row ("|---|:--:|"), once blockquote markers and indentation are stripped:
// its number of columns, or 0 when the line is not one. A line without "|" or ":" is a setext
// underline or a thematic break, never a table.
std::size_t delimiter_columns(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '>')) {
    line.remove_prefix(1);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  // Example: "| --- | :-: |" passes all three tests; once the outer pipes go, one inner pipe is
  // left, giving 2 columns. "---" has no pipe or colon and gives 0.
  if (line.find('-') == std::string_view::npos ||
      line.find_first_not_of("|-: \t") != std::string_view::npos ||
      line.find_first_of("|:") == std::string_view::npos) {
    return 0;
  }
  if (line.front() == '|') line.remove_prefix(1);
  if (!line.empty() && line.back() == '|') line.remove_suffix(1);
  return static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')) + 1;
}

// True for an empty line or one of only spaces, tabs and carriage returns.
bool blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

// Scans line by line without parsing: a delimiter line after a non-blank line opens a table of its
// column count and adds the header and delimiter rows. Every later non-blank line adds that many
// cells until a blank line ends the table. Example: a 3-column header over 10 body lines counts 6
// + 30 = 36 cells. Lines inside code blocks are counted too.
TableCensus count_table_cells(std::string_view markdown) {
  TableCensus census;
  std::string_view previous;
  std::size_t columns = 0;  // of the table being counted, 0 outside tables
  for (std::string_view rest = markdown; !rest.empty();) {
    const auto eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
    if (columns > 0) {
      // Every following line up to a blank one can become a row padded to the header's width.
      if (blank_line(line)) {
        columns = 0;
      } else {
        census.cells += columns;
      }
    } else if (const std::size_t n = delimiter_columns(line); n > 0 && !blank_line(previous)) {
      columns = n;
      ++census.tables;
      census.cells += 2 * n;  // the header row and the delimiter row
      census.widest = std::max(census.widest, n);
    }
    previous = line;
  }
  return census;
}

namespace {

// Where `line` holds its `nth` cell-dividing pipe (one not escaped by a backslash), or npos.
std::size_t nth_unescaped_pipe(std::string_view line, std::size_t nth) {
  // A backslash skips the byte after it, so "\|" never counts; nth is counted down, and the pipe
  // that brings it to zero is returned. Callers pass at least 3.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == '|' && --nth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// Copies the text line by line, tracking tables as count_table_cells does, and shortens only body
// rows. The header and the delimiter line are copied whole, because columns is set only after a
// line is copied. Example: under a 2-column header, "| a | b | c | d | e |" is cut at its 4th pipe
// and becomes "| a | b | c |".
std::string without_cells_past_header(std::string_view markdown) {
  std::string out;
  out.reserve(markdown.size());
  std::string_view previous;
  std::size_t columns = 0;  // of the table being read, 0 outside tables
  for (std::string_view rest = markdown; !rest.empty();) {
    const auto eol = rest.find('\n');
    const std::size_t taken = eol == std::string_view::npos ? rest.size() : eol + 1;
    const std::string_view line = rest.substr(0, eol);
    const std::string_view whole = rest.substr(0, taken);
    rest.remove_prefix(taken);
    if (columns > 0 && blank_line(line)) columns = 0;
    // A row keeps its header's cells and one more (with or without a leading pipe, the cells
    // that count are all before that pipe).
    const std::size_t cut = columns > 0 ? nth_unescaped_pipe(line, columns + 2) : std::string::npos;
    if (cut == std::string_view::npos) {
      out += whole;
    } else {
      // The cut pipe is kept so the row still ends in one; a carriage return and the newline are
      // added back when the line had them.
      out += line.substr(0, cut + 1);
      if (line.ends_with('\r')) out += '\r';
      if (eol != std::string_view::npos) out += '\n';
    }
    if (columns == 0) {
      if (const std::size_t n = delimiter_columns(line); n > 0 && !blank_line(previous))
        columns = n;
    }
    previous = line;
  }
  return out;
}

// Checks columns, then tables, then cells, and reports only the first bound exceeded, as a message
// for the user with the counted and allowed figures.
std::optional<std::string> table_size_problem(std::string_view markdown) {
  const TableCensus census = count_table_cells(markdown);
  if (census.widest > kMaxTableColumns) {
    return "表格列数过多（有表格达到 " + std::to_string(census.widest) + " 列，最多 " +
           std::to_string(kMaxTableColumns) + " 列），请拆分表格后再转换";
  }
  if (census.tables > kMaxTables) {
    return "表格数量过多（共 " + std::to_string(census.tables) + " 个，最多 " +
           std::to_string(kMaxTables) + " 个），请分段转换";
  }
  if (census.cells > kMaxTableCells) {
    return "表格过大（约 " + std::to_string(census.cells) + " 个单元格，最多 " +
           std::to_string(kMaxTableCells) + " 个），请拆分表格后分段转换";
  }
  return std::nullopt;
}

// Accepts an optional sign, an integer part of plain digits or comma groups of three, an optional
// fraction with at least one digit, and an optional percent sign. Anything else, including spaces
// around the number or text over 40 bytes, yields nullopt and the cell stays text.
std::optional<CellNumber> parse_cell_number(std::string_view text) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  CellNumber n;
  std::string s(text);
  // "12%", "12 %", "12％"; "−3.7" with the typographic minus sign.
  for (const std::string_view sign : {std::string_view("%"), std::string_view("％")}) {
    if (s.ends_with(sign)) {
      n.percent = true;
      s.resize(s.size() - sign.size());
      // Only one space before the sign is dropped: "12  %" keeps a space and fails further on.
      if (!s.empty() && s.back() == ' ') s.pop_back();
      break;
    }
  }
  // The typographic minus is several bytes in UTF-8 and is replaced by one ASCII '-' that
  // from_chars can read.
  if (s.starts_with("−")) s.replace(0, std::string_view("−").size(), "-");
  if (s.empty()) return std::nullopt;
  std::string digits;
  std::size_t i = 0;
  // A '+' is accepted but not copied, because from_chars does not take a leading plus.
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
  n.grouped = grouped;
  // "007" or "0123" are codes, not numbers.
  if (int_digits > 1 && s[int_begin] == '0') return std::nullopt;
  if (i < s.size() && s[i] == '.') {
    digits.push_back('.');
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      digits.push_back(s[i++]);
      ++n.decimals;
    }
    // A trailing point, as in "12.", keeps the cell as text.
    if (n.decimals == 0) return std::nullopt;
  }
  // Leftover characters, or no integer digit as in ".5" or "-", fail.
  if (i != s.size() || int_digits == 0) return std::nullopt;
  // The sign, leading zeros and the point are skipped before counting, so "0.000123" has 3
  // significant digits. From the first nonzero digit on, every digit counts, trailing zeros
  // included, so "1234567890123456" (16) stays text.
  const auto significant = digits.find_first_not_of("-0.");
  if (significant != std::string::npos &&
      std::count_if(digits.begin() + static_cast<std::ptrdiff_t>(significant), digits.end(),
                    [](char c) { return c != '.'; }) >= 16) {
    return std::nullopt;
  }
  // A percentage is read with its decimal point moved two places: the number closest to what
  // was written (-3.7 % is -0.037, where dividing by 100 gives -0.037000000000000005).
  if (n.percent) digits += "e-2";
  double value = 0;
  // from_chars reads a double in the general format, which includes the appended exponent; a value
  // out of range gives an error code and fails.
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  n.value = value;
  return n;
}

// Builds names in table order: characters Excel forbids in sheet names and control bytes are
// dropped, and outer spaces and apostrophes are removed. An empty result or "History" in any case,
// which Excel reserves, becomes 表格 with the table's 1-based position. The name is then cut to 31
// code points, and a clash, compared without case, gets " (2)", " (3)" and so on.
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
      // The base is shortened so the name with its suffix still fits: a clashing 31-character base
      // becomes its first 27 code points plus " (2)".
      name = cut_code_points(base, 31 - code_points(suffix)) + suffix;
    }
    used.insert(lower_ascii(name));
    names.push_back(name);
  }
  return names;
}

namespace {

// The marker's code points are taken off before cutting, so a cut cell ends with it at exactly the
// limit.
constexpr std::string_view kCutMarker = "…（已截断）";

static_assert(kMaxTableColumns <= kExcelColumns && kMaxTableCells < kExcelRows,
              "the table bounds keep every table inside Excel's rows and columns");

// Fits a cell's text into Excel's limit, ending it with a visible mark when it was cut.
bool fit_cell(std::string& value) {
  // Measured in code points; a text at or below the limit is left alone and false is returned.
  if (code_points(value) <= kExcelCellCharacters) return false;
  value = cut_code_points(value, kExcelCellCharacters - code_points(kCutMarker));
  value += kCutMarker;
  return true;
}

// Owns the libxlsxwriter workbook, so every early return closes it, and so writes the file, in the
// destructor. close() hands back the error and leaves nothing for the destructor; a null from
// workbook_new is passed on by get().
class Workbook {
 public:
  explicit Workbook(const std::filesystem::path& out) : book_(workbook_new(out.c_str())) {}
  ~Workbook() {
    if (book_ != nullptr) workbook_close(book_);
  }
  lxw_workbook* get() const { return book_; }
  // Writes the file; the workbook is gone afterwards either way.
  lxw_error close() {
    const lxw_error error = workbook_close(book_);
    book_ = nullptr;
    return error;
  }

 private:
  lxw_workbook* book_;
};

}  // namespace

// ok is set only after the file closed without error. A refusal for the user sets user_error, a
// stop sets stopped, and any other failure leaves a message for the log.
ExcelResult write_workbook(std::string_view markdown, const std::filesystem::path& out,
                           const StopCheck& should_stop) {
  // The size check reads the answer as given, before rows are shortened.
  if (auto problem = table_size_problem(markdown)) return {false, *problem, true, false, {}};
  // The shortened text is used for both the tables and the notes.
  const std::string rows_cut = without_cells_past_header(markdown);
  auto found = find_tables(rows_cut, should_stop);
  if (!found) return {false, "stopped while reading the tables", false, true, {}};
  std::vector<MarkdownTable>& tables = *found;
  if (tables.empty()) return {false, kNoTablesMessage, true, false, {}};
  // The text outside the tables goes first, to "说明"; a table named so gives way. The note of
  // what was cut, if anything is, gets a sheet whose name is unique like the others.
  const auto notes = notes_outside_tables(rows_cut);
  const bool with_notes = has_text(notes);
  std::vector<MarkdownTable> named;
  // The notes sheet, every table and the cuts sheet are named together so none of them clash. The
  // notes sheet goes first so its fixed name wins over a table called the same. Its entry is
  // dropped afterwards, so names[t] is table t's sheet and names.back() the cuts sheet.
  if (with_notes) named.push_back({kNotesSheetName, {}, {}});
  for (std::size_t t = 0; t < tables.size(); ++t) {
    named.push_back(
        {tables[t].heading.empty() ? "表格" + std::to_string(t + 1) : tables[t].heading, {}, {}});
  }
  named.push_back({kCutsSheetName, {}, {}});
  auto names = sheet_names(named);
  if (with_notes) names.erase(names.begin());

  Workbook book(out);
  lxw_workbook* workbook = book.get();
  if (workbook == nullptr) return {false, "cannot create workbook " + out.string(), false};
  CellWriter cells(workbook);
  lxw_format* text = cells.text_format();
  if (with_notes) {
    // The notes sheet gets the table sheets' names in table order, without the cuts sheet.
    const std::vector<std::string> table_sheets(names.begin(), names.begin() + tables.size());
    if (auto error = write_notes_sheet(workbook, kNotesSheetName, notes, table_sheets);
        !error.empty()) {
      return {false, error, false, false, {}};
    }
  }

  ExcelResult result;
  std::size_t cells_written = 0;
  // Every write is checked: a cell that does not go in must never vanish unnoticed.
  auto failed = [&](lxw_error error, const std::string& where) {
    result.message = where + ": " + lxw_strerror(error);
    return result;
  };
  for (std::size_t t = 0; t < tables.size(); ++t) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, names[t].c_str());
    if (sheet == nullptr) {
      result.message = "cannot add sheet " + names[t];
      return result;
    }
    std::vector<double> widths;
    auto& rows = tables[t].rows;
    cells.begin_sheet(rows);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        if (++cells_written % 4096 == 0 && should_stop && should_stop()) {
          result.stopped = true;
          result.message = "stopped while writing the workbook";
          return result;
        }
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        std::string& value = rows[r][c];
        // fit_cell shortens the table's own text, so the width and the written cell both use the
        // shortened text; the note gives the row and column counted from 1.
        if (fit_cell(value)) {
          result.cuts.push_back("表格“" + names[t] + "”第 " + std::to_string(r + 1) + " 行第 " +
                                std::to_string(c + 1) + " 列的单元格超过 Excel 的 " +
                                std::to_string(kExcelCellCharacters) +
                                " 个字符上限，只保留了开头部分");
        }
        // Every column reached starts at width 8 and grows to its widest text plus 2, capped at
        // 60: a column whose longest cell is 10 ASCII characters gets 12.
        if (widths.size() <= c) widths.resize(c + 1, 8);
        widths[c] = std::max(widths[c], std::min(60.0, display_width(value) + 2));
        static const CellMarkup kPlain;
        const auto& markup_row = tables[t].markup;
        // A cell with no markup entry, when markup has fewer rows or cells than the text, is
        // written plain.
        const CellMarkup& markup =
            r < markup_row.size() && c < markup_row[r].size() ? markup_row[r][c] : kPlain;
        const lxw_error error = cells.write(sheet, row, col, value, markup, r == 0);
        if (error != LXW_NO_ERROR) return failed(error, "cell " + std::to_string(r + 1));
      }
    }
    if (const lxw_error error = cells.finish_sheet(sheet); error != LXW_NO_ERROR) {
      return failed(error, "sheet " + names[t]);
    }
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const lxw_error error = worksheet_set_column(sheet, static_cast<lxw_col_t>(c),
                                                   static_cast<lxw_col_t>(c), widths[c], nullptr);
      if (error != LXW_NO_ERROR) return failed(error, "column width");
    }
    // Freezes the first row so the header stays in view while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);
  }
  // The cuts sheet is added after all the tables, so it comes last, but it is made the active
  // sheet.
  if (!result.cuts.empty()) {
    // The user sees what was cut as soon as the workbook opens.
    lxw_worksheet* note = workbook_add_worksheet(workbook, names.back().c_str());
    if (note == nullptr) {
      result.message = "cannot add the note of what was cut";
      return result;
    }
    worksheet_set_column(note, 0, 0, 100, text);
    for (std::size_t i = 0; i < result.cuts.size(); ++i) {
      const lxw_error error = worksheet_write_string(note, static_cast<lxw_row_t>(i), 0,
                                                     result.cuts[i].c_str(), nullptr);
      if (error != LXW_NO_ERROR) return failed(error, "note of what was cut");
    }
    worksheet_activate(note);
  }
  // Closing writes the file; its error is the last thing that can fail the conversion.
  const lxw_error error = book.close();
  if (error != LXW_NO_ERROR) return failed(error, "closing the workbook");
  result.ok = true;
  return result;
}

}  // namespace quorv::service
