#include "clipboard/classify.hpp"

#include <algorithm>
#include <array>

#include "base/unicode_text.hpp"

namespace quorv {
namespace {

constexpr std::string_view kScheme = "https://";

// Characters cut off the end of a link candidate, one after the other.
constexpr std::array<std::string_view, 12> kTrailingPunctuation = {
    ")", ",", "，", "。", "；", ";", "！", "!", "？", "?", "]", "}"};

// Returns the byte length of the first mark in the table that ends text[0, end). Full-width marks
// are three UTF-8 bytes each. The caller repeats the call to peel several marks: for "…/a)。" this
// gives 3 for "。", then 1 for ")".
std::size_t trailing_punctuation_length(std::string_view text, std::size_t end) {
  const std::string_view head = text.substr(0, end);
  for (const auto mark : kTrailingPunctuation) {
    if (head.ends_with(mark)) return mark.size();
  }
  return 0;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The host part of a candidate, as extractShareHost takes it, without copying it.
std::string_view share_host_view(std::string_view candidate) {
  // std::min keeps substr from throwing on a candidate shorter than the scheme.
  std::string_view rest = candidate.substr(std::min(candidate.size(), kScheme.size()));
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  return authority.substr(0, authority.find(':'));
}

// extractShareHost(candidate) == host, byte for byte, without building the lower-case copy.
bool host_matches(std::string_view raw_host, std::string_view host) {
  // Only raw_host is lowered, so an entry in `host` that holds an upper-case letter never matches.
  if (raw_host.size() != host.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (ascii_lower(raw_host[i]) != host[i]) return false;
  }
  return true;
}

// What the table rule needs of a row, read without building its cells.
struct RowShape {
  std::size_t cells = 0;
  bool any_content = false;    // some cell is not empty
  bool all_delimiters = true;  // every cell is a delimiter cell
};

bool is_heading(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  // Between one and six '#' must be followed by white space; "#title" and "#######" are not
  // headings.
  return hashes >= 1 && hashes <= 6 && white_space_at(line, hashes) != 0;
}

// "**", one or more characters none of which is "*", then "**".
bool has_bold_run(std::string_view line) {
  // Runs of '*' are skipped. Each non-star run counts when the two characters before it are stars
  // and the star that stopped it is followed by another, so "**a**" is true and "*a*" is false.
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '*') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && line[i] != '*') ++i;
    const bool opened = start >= 2 && line[start - 1] == '*' && line[start - 2] == '*';
    // At the end of the line i + 1 < size is false, so an unclosed run never counts.
    const bool closed = i + 1 < line.size() && line[i + 1] == '*';  // line[i] is '*'
    if (opened && closed) return true;
  }
  return false;
}

// The marker must be followed by white space, so "**bold**" and "-1" are not bullets.
bool is_bullet(std::string_view line) {
  return !line.empty() && (line[0] == '-' || line[0] == '*' || line[0] == '+') &&
         white_space_at(line, 1) != 0;
}

bool is_fence(std::string_view line) { return line.starts_with("```"); }

bool is_table_line(std::string_view line) {
  return line.size() >= 2 && line[0] == '|' && line.find('|', 1) != std::string_view::npos;
}

bool is_numbered_item(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && is_ascii_digit(line[digits])) ++digits;
  // "12. x" counts; "1.x" and ".x" do not.
  return digits >= 1 && digits < line.size() && line[digits] == '.' &&
         white_space_at(line, digits + 1) != 0;
}

// After one optional colon is stripped from each end, three or more dashes must remain: ":--:"
// fails and ":---:" passes.
bool is_delimiter_cell(std::string_view cell) {
  if (cell.starts_with(':')) cell.remove_prefix(1);
  if (cell.ends_with(':')) cell.remove_suffix(1);
  return cell.size() >= 3 && std::all_of(cell.begin(), cell.end(), [](char c) { return c == '-'; });
}

}  // namespace

// For example, "a\r\nb\n" gives "a" and "b", and "\n\n" gives two empty lines. A '\r' with no
// following '\n' stays in the line, and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool broken = end != std::string_view::npos;
    if (!broken) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (broken && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = broken ? end + 1 : text.size();
  }
  return lines;
}

std::string extractShareHost(std::string_view candidate) {
  std::string host(share_host_view(candidate));
  for (char& c : host) c = ascii_lower(c);
  return host;
}

std::optional<std::vector<std::string>> parseTableRow(std::string_view line) {
  const std::string_view trimmed = trim_white_space(line);
  if (trimmed.find('|') == std::string_view::npos) return std::nullopt;

  std::vector<std::string> cells;
  std::string cell;
  auto finish_cell = [&] {
    cells.emplace_back(trim_white_space(cell));
    cell.clear();
  };
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    // Only "\|" is an escape; any other backslash stays in the cell as written.
    if (c == '\\' && i + 1 < trimmed.size() && trimmed[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (c == '|') {
      finish_cell();
    } else {
      cell += c;
    }
  }
  finish_cell();

  // For "| a | b |" the split gives "", "a", "b", "". The empty cell before the first bar is
  // erased and the empty one after the last bar is popped, which leaves ["a", "b"].
  if (trimmed.starts_with('|')) cells.erase(cells.begin());
  // A final escaped bar leaves "…|" in the last cell, so that cell is not empty and is kept.
  if (trimmed.ends_with('|') && !cells.empty() && cells.back().empty()) cells.pop_back();
  if (cells.size() < 2) return std::nullopt;
  return cells;
}

// The shape parseTableRow's cells would have: the same cells, counted and judged in place. A cell
// that holds an escaped bar has content and is no delimiter, whatever else it holds.
std::optional<RowShape> table_row_shape(std::string_view line) {
  const std::string_view trimmed = trim_white_space(line);
  if (trimmed.find('|') == std::string_view::npos) return std::nullopt;

  RowShape shape;
  auto count = [&shape](std::string_view cell, bool escaped_bar) {
    ++shape.cells;
    shape.any_content = shape.any_content || escaped_bar || !cell.empty();
    shape.all_delimiters = shape.all_delimiters && !escaped_bar && is_delimiter_cell(cell);
  };
  std::size_t index = 0;  // of the cell being read
  std::size_t start = 0;
  bool escaped_bar = false;
  // The loop runs to i == size so the last cell is closed there.
  for (std::size_t i = 0; i <= trimmed.size(); ++i) {
    if (i < trimmed.size() && trimmed[i] == '\\' && i + 1 < trimmed.size() &&
        trimmed[i + 1] == '|') {
      escaped_bar = true;
      ++i;
      continue;
    }
    if (i < trimmed.size() && trimmed[i] != '|') continue;
    const std::string_view cell = trim_white_space(trimmed.substr(start, i - start));
    // These two tests match parseTableRow's erase and pop_back, with escaped_bar standing in for
    // the "|" that would make the cell non-empty.
    const bool leading = index == 0 && trimmed.starts_with('|');
    const bool trailing =
        i == trimmed.size() && trimmed.ends_with('|') && cell.empty() && !escaped_bar;
    if (!leading && !trailing) count(cell, escaped_bar);
    ++index;
    start = i + 1;
    escaped_bar = false;
  }
  if (shape.cells < 2) return std::nullopt;
  return shape;
}

bool hasMarkdownTable(const std::vector<std::string_view>& lines) {
  // Each line is read once; the previous line's shape is kept for the pair test.
  std::optional<RowShape> previous;
  for (const auto line : lines) {
    const auto row = table_row_shape(line);
    // A line that is not a row resets `previous` to nothing, so the two rows must be adjacent.
    // Delimiter cells count as content, so two delimiter rows of the same width also pass.
    if (previous && row && previous->cells == row->cells && previous->any_content &&
        row->all_delimiters) {
      return true;
    }
    previous = row;
  }
  return false;
}

bool looksLikeMarkdown(std::string_view text) {
  if (trim_white_space(text).empty()) return false;
  const auto lines = split_lines(text);
  if (hasMarkdownTable(lines)) return true;

  bool heading = false, bold = false, bullet = false, fence = false, table = false,
       numbered = false;
  for (const auto line : lines) {
    heading = heading || is_heading(line);
    bold = bold || has_bold_run(line);
    bullet = bullet || is_bullet(line);
    fence = fence || is_fence(line);
    table = table || is_table_line(line);
    numbered = numbered || is_numbered_item(line);
    // The sum counts distinct features, not lines. Ten bullets alone give 1, while "# T" followed
    // by "- x" gives 2. A single line such as "- **x**" reaches 2 by itself.
    if (heading + bold + bullet + fence + table + numbered >= 2) return true;
  }
  return false;
}

std::optional<ClipboardDetection> classifyClipboardText(
    std::string_view text, const std::vector<std::string>& share_hosts) {
  const std::string_view trimmed = trim_white_space(text);
  if (!trimmed.empty()) {
    // Candidates inside one run without white space share its end and its cut, so a long run
    // full of "https://" is still handled in one pass.
    std::size_t run_end = 0;
    std::size_t cut_end = 0;
    for (std::size_t at = trimmed.find(kScheme); at != std::string_view::npos;
         at = trimmed.find(kScheme, at + kScheme.size())) {
      // The run end and the cut are recomputed only for a candidate that starts at or past the
      // previous run's end.
      if (at >= run_end) {
        run_end = find_white_space(trimmed, at);
        cut_end = run_end;
        while (const std::size_t n = trailing_punctuation_length(trimmed, cut_end)) {
          if (cut_end - n < at + kScheme.size()) break;
          cut_end -= n;
        }
      }
      const std::string_view candidate = trimmed.substr(at, cut_end - at);
      const std::string_view host = share_host_view(candidate);
      if (!host.empty() && std::any_of(share_hosts.begin(), share_hosts.end(),
                                       [&](const auto& h) { return host_matches(host, h); })) {
        return ClipboardDetection{std::string(candidate), "link"};
      }
    }
  }
  if (trimmed.empty()) return std::nullopt;
  // The untrimmed text is both tested and stored, so a Markdown detection keeps its surrounding
  // white space.
  if (looksLikeMarkdown(text)) return ClipboardDetection{std::string(text), "markdown"};
  return std::nullopt;
}

}  // namespace quorv
