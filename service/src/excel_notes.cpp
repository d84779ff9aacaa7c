/*
 * Collects the text of an answer outside its tables as NoteLine entries. notes_outside_tables
 * first swaps each TeX formula outside fenced code and code spans for a numbered private-use
 * marker (protect_math). It then parses the result with cmark-gfm with footnotes, tables and task
 * lists. NotesReader walks the block tree, putting list, quote and footnote marks before lines,
 * indenting continuation lines under them and restoring each formula's TeX through restore_math. A
 * table gives only a placeholder line with its index in document order, and has_text says whether
 * any line is something else.
 */
#include "excel_notes.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <memory>

namespace quorv::service {
namespace {

// Formulas stand in the sheet as their TeX, as written: the Markdown reader would take a TeX line
// break for an escaped backslash, so each formula is swapped for a private-use marker before
// reading and put back in the text after.
constexpr std::string_view kMathOpen = "\xEE\x80\x80";   // U+E000
// A formula is written as the open marker, its index into the formula list in decimal, then the
// close marker.
constexpr std::string_view kMathClose = "\xEE\x80\x81";  // U+E001

// Recognises a fence line: up to three spaces, then three or more of one character, '`' or '~';
// reports that character and the run's length. What follows the run is not looked at here.
bool fence_line(std::string_view line, char& marker, std::size_t& length) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return false;
  std::size_t n = 0;
  while (i + n < line.size() && line[i + n] == line[i]) ++n;
  if (n < 3) return false;
  marker = line[i];
  length = n;
  return true;
}

// The end of the formula opened by the dollar sign(s) at `at`, just past its closing dollars;
// npos when it is not one (a price, an unclosed sign).
std::size_t math_end(std::string_view text, std::size_t at, bool display) {
  // Display math ($$) starts two bytes in. Inline math may not start with a space, tab or newline,
  // so "$ 5" is no formula.
  const std::size_t body = at + (display ? 2 : 1);
  if (body >= text.size()) return std::string_view::npos;
  if (!display && (text[body] == ' ' || text[body] == '\t' || text[body] == '\n')) {
    return std::string_view::npos;
  }
  for (std::size_t i = body; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash skips the next byte, so "\$" never closes a formula.
    if (c == '\\') {
      ++i;
      continue;
    }
    // Inline math stops at two newlines in a row; display math stops at a newline followed by a
    // line of only spaces or tabs.
    if (!display && c == '\n' && i + 1 < text.size() && text[i + 1] == '\n') break;
    if (display && c == '\n' &&
        text.substr(i + 1).find_first_not_of(" \t") != std::string_view::npos &&
        text[text.find_first_not_of(" \t", i + 1)] == '\n') {
      break;  // a blank line: no formula crosses it
    }
    if (c != '$') continue;
    if (display) {
      // $$ closes display math only when something lies between, so "$$$$" is no formula.
      if (i + 1 < text.size() && text[i + 1] == '$' && i > body) return i + 2;
      continue;
    }
    // An inline closing dollar must follow a non-blank character and not be followed by a digit.
    // In "costs $5 and $10" the second dollar follows a space, so neither is a formula.
    const char before = text[i - 1];
    const bool digit_after = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
    if (i > body && before != ' ' && before != '\t' && before != '\n' && !digit_after) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Copies the text, replacing each formula math_end finds with a marker holding its index into
// formulas, where its TeX goes. Fenced code blocks, inline code spans and backslash escapes are
// copied untouched, so a dollar in them is never read as math.
std::string protect_math(std::string_view markdown, std::vector<std::string>& formulas) {
  std::string out;
  out.reserve(markdown.size());
  char fence = 0;
  std::size_t fence_length = 0;
  std::size_t i = 0;
  bool line_start = true;
  while (i < markdown.size()) {
    // Fences are recognised only at line starts, and each line inside a fence is copied whole.
    if (line_start) {
      const std::size_t eol = markdown.find('\n', i);
      const std::string_view line =
          markdown.substr(i, eol == std::string_view::npos ? std::string_view::npos : eol - i);
      char marker = 0;
      std::size_t length = 0;
      const bool is_fence = fence_line(line, marker, length);
      if (fence != 0 || is_fence) {
        // Inside a fenced code block, or its opening: copied as it stands.
        if (fence == 0) {
          fence = marker;
          fence_length = length;
        } else if (is_fence && marker == fence && length >= fence_length &&
                   line.find_first_not_of(std::string(1, marker) + " \t\r", line.find(marker)) ==
                       std::string_view::npos) {
          fence = 0;
        }
        const std::size_t next = eol == std::string_view::npos ? markdown.size() : eol + 1;
        out.append(markdown.substr(i, next - i));
        i = next;
        continue;
      }
    }
    const char c = markdown[i];
    line_start = c == '\n';
    // An escaped character is copied with its backslash, and an escaped newline still marks a line
    // start.
    if (c == '\\' && i + 1 < markdown.size()) {
      out.append(markdown.substr(i, 2));
      line_start = markdown[i + 1] == '\n';
      i += 2;
      continue;
    }
    if (c == '`') {
      // An inline code span runs to the next run of as many backticks.
      std::size_t n = 0;
      while (i + n < markdown.size() && markdown[i + n] == '`') ++n;
      // Looks for a run of exactly n backticks: a match followed by another backtick is passed
      // over. With no closing run, only the opening backticks are copied and scanning goes on
      // after them.
      std::size_t close = markdown.find(std::string(n, '`'), i + n);
      while (close != std::string_view::npos && close + n < markdown.size() &&
             markdown[close + n] == '`') {
        close = markdown.find(std::string(n, '`'), close + n + 1);
      }
      const std::size_t end = close == std::string_view::npos ? i + n : close + n;
      out.append(markdown.substr(i, end - i));
      line_start = false;
      i = end;
      continue;
    }
    if (c == '$') {
      const bool display = i + 1 < markdown.size() && markdown[i + 1] == '$';
      const std::size_t end = math_end(markdown, i, display);
      if (end != std::string_view::npos) {
        const std::size_t body = i + (display ? 2 : 1);
        // The TeX leaves out the dollar signs and is trimmed of spaces and newlines at both ends.
        std::string_view tex = markdown.substr(body, end - body - (display ? 2 : 1));
        while (!tex.empty() && (tex.front() == ' ' || tex.front() == '\n')) tex.remove_prefix(1);
        while (!tex.empty() && (tex.back() == ' ' || tex.back() == '\n')) tex.remove_suffix(1);
        out += kMathOpen;
        out += std::to_string(formulas.size());
        out += kMathClose;
        formulas.emplace_back(tex);
        i = end;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// Replaces each marker with its formula. A marker whose number is not all digits, has ten or more
// digits, or is out of range is kept as it stands; text from an unclosed marker on is copied
// unchanged.
std::string restore_math(const std::string& text, const std::vector<std::string>& formulas) {
  if (text.find(kMathOpen) == std::string::npos) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find(kMathOpen, i);
    if (open == std::string::npos) break;
    const std::size_t close = text.find(kMathClose, open);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string number =
        text.substr(open + kMathOpen.size(), close - open - kMathOpen.size());
    std::size_t index = formulas.size();
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos &&
        number.size() < 10) {
      index = std::stoul(number);
    }
    out += index < formulas.size() ? formulas[index]
                                   : text.substr(open, close + kMathClose.size() - open);
    i = close + kMathClose.size();
  }
  out.append(text, i, std::string::npos);
  return out;
}

bool is_table(cmark_node* node) {
  return std::string_view(cmark_node_get_type_string(node)) == "table";
}

// The plain text of inline content; line breaks of the answer stay line breaks, and a footnote
// reference is its number in brackets (the reader numbers notes in the order the text first
// refers to them, and puts their texts in that order at the end).
std::string inline_text(cmark_node* node) {
  std::string out;
  cmark_iter* iter = cmark_iter_new(node);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* current = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(current)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
      case CMARK_NODE_HTML_INLINE:
        if (const char* literal = cmark_node_get_literal(current)) out += literal;
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += '\n';
        break;
      case CMARK_NODE_FOOTNOTE_REFERENCE: {
        const char* number = cmark_node_get_literal(current);
        out += "[" + std::string(number ? number : "") + "]";
        break;
      }
      default:
        break;
    }
  }
  cmark_iter_free(iter);
  return out;
}

// Characters, not bytes: "• " is two wide.
std::size_t width(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Built with the formulas from protect_math and driven by blocks() on the document. Every line it
// makes is appended to lines in document order, and tables_ and footnotes_ count up across the
// whole walk.
class NotesReader {
 public:
  explicit NotesReader(std::vector<std::string> formulas) : formulas_(std::move(formulas)) {}

  std::vector<NoteLine> lines;

  // The blocks under `parent`, each line starting with `prefix` (list marks, quote marks).
  void blocks(cmark_node* parent, const std::string& prefix) {
    for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
      block(node, prefix);
    }
  }

 private:
  std::size_t tables_ = 0;
  std::vector<std::string> formulas_;
  int footnotes_ = 0;

  // Formulas are restored after the inline text is flattened, so their TeX never passes through
  // the Markdown reader.
  std::string words(cmark_node* node) { return restore_math(inline_text(node), formulas_); }

  // Trailing newlines are dropped, and an empty text adds no line. Each later line of the text is
  // indented by the prefix's width in characters: prefix "• " and "a\nb" give "• a\n  b".
  void text(const std::string& prefix, std::string content,
            NoteLine::Kind kind = NoteLine::Kind::text, int level = 0) {
    while (!content.empty() && content.back() == '\n') content.pop_back();
    if (content.empty()) return;
    if (!prefix.empty()) {
      // Continuation lines line up under the first line's text.
      const std::string indent(width(prefix), ' ');
      std::string indented = prefix;
      for (char c : content) {
        indented += c;
        if (c == '\n') indented += indent;
      }
      content = std::move(indented);
    }
    lines.push_back({kind, std::move(content), level, 0});
  }

  void block(cmark_node* node, const std::string& prefix) {
    if (is_table(node)) {
      // A table adds a placeholder holding its running index; its cells are not read.
      lines.push_back({NoteLine::Kind::table, {}, 0, tables_++});
      return;
    }
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HEADING:
        text(prefix, words(node), NoteLine::Kind::heading, cmark_node_get_heading_level(node));
        return;
      case CMARK_NODE_PARAGRAPH:
        text(prefix, words(node));
        return;
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK:
        if (const char* literal = cmark_node_get_literal(node)) {
          text(prefix, literal, NoteLine::Kind::code);
        }
        return;
      case CMARK_NODE_BLOCK_QUOTE:
        blocks(node, prefix + "│ ");
        return;
      case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        // Ordered lists number from their own start: a list starting at 3 marks its items 3., 4.
        // and so on.
        int number = ordered ? cmark_node_get_list_start(node) : 0;
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
          // A task item's checkbox takes the place of the bullet or number, and an ordered list's
          // number does not advance for it.
          const bool task = std::string_view(cmark_node_get_type_string(item)) == "tasklist";
          const std::string mark =
              task      ? (cmark_gfm_extensions_get_tasklist_item_checked(item) ? "☑ " : "☐ ")
              : ordered ? std::to_string(number++) + ". "
                        : "• ";
          // The item's first block carries the mark; later blocks line up under its text.
          bool first = true;
          for (cmark_node* child = cmark_node_first_child(item); child;
               child = cmark_node_next(child)) {
            block(child, first ? prefix + mark : prefix + std::string(width(mark), ' '));
            first = false;
          }
        }
        return;
      }
      case CMARK_NODE_FOOTNOTE_DEFINITION: {
        // The notes follow the text, each under its number.
        const std::string mark = "[" + std::to_string(++footnotes_) + "] ";
        bool first = true;
        for (cmark_node* child = cmark_node_first_child(node); child;
             child = cmark_node_next(child)) {
          block(child, first ? prefix + mark : prefix + std::string(width(mark), ' '));
          first = false;
        }
        return;
      }
      default:
        return;  // thematic breaks and anything without text
    }
  }
};

}  // namespace

std::vector<NoteLine> notes_outside_tables(std::string_view markdown) {
  // Footnotes need the parser option, while tables and task lists need their extensions; an
  // extension that is not found is left out.
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES), &cmark_parser_free);
  for (const char* name : {"table", "tasklist"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  std::vector<std::string> formulas;
  // Formulas are replaced before the text reaches the parser.
  const std::string protected_text = protect_math(markdown, formulas);
  cmark_parser_feed(parser.get(), protected_text.data(), protected_text.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);
  NotesReader reader(std::move(formulas));
  reader.blocks(doc.get(), {});
  return std::move(reader.lines);
}

// True when at least one line is not a table placeholder; an empty list gives false.
bool has_text(const std::vector<NoteLine>& notes) {
  return std::any_of(notes.begin(), notes.end(),
                     [](const NoteLine& line) { return line.kind != NoteLine::Kind::table; });
}

}  // namespace quorv::service
