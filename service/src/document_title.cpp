#include "document_title.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorv::service {
namespace {

void collect_text(cmark_node* node, std::string& out) {
  cmark_iter* iter = cmark_iter_new(node);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* current = cmark_iter_get_node(iter);
    const auto type = cmark_node_get_type(current);
    if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
      if (const char* literal = cmark_node_get_literal(current)) out += literal;
    } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
      out += '\n';
    }
  }
  cmark_iter_free(iter);
}

struct CodePoint {
  std::uint32_t value;
  std::size_t at;
  std::size_t length;
};

std::vector<CodePoint> code_points(std::string_view text) {
  std::vector<CodePoint> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > text.size()) length = text.size() - i;
    std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back({cp, i, length});
    i += length;
  }
  return out;
}

constexpr std::size_t kTitleSearchBytes = 32u << 10;

bool is_space(std::uint32_t cp) { return cp == ' ' || cp == '\t' || cp == '\n' || cp == 0x3000; }

// Marks that end a sentence in Chinese and English text.
bool ends_sentence(std::uint32_t cp) {
  return cp == 0x3002 || cp == 0xFF01 || cp == 0xFF1F || cp == 0xFF1B || cp == '!' || cp == '?' ||
         cp == ';' || cp == '\n';
}

// Marks a title does not end with.
bool trailing_mark(std::uint32_t cp) {
  return is_space(cp) || cp == 0xFF0C || cp == 0x3001 || cp == 0xFF1A || cp == ',' || cp == ':' ||
         cp == '.' || cp == 0x3002 || cp == 0xFF1B || cp == ';' || cp == '-' || cp == 0x2014 ||
         cp == '(' || cp == 0xFF08;
}

// Letters and digits of scripts that separate words by spaces.
bool inside_word(std::uint32_t cp) {
  return (cp < 0x80 && (std::isalnum(static_cast<int>(cp)) != 0 || cp == '\'' || cp == '_')) ||
         (cp >= 0xC0 && cp < 0x2000);
}

std::string tidy(std::string_view text, bool first_sentence) {
  const auto points = code_points(text);
  std::size_t begin = 0;
  while (begin < points.size() && is_space(points[begin].value)) ++begin;
  std::size_t end = points.size();
  if (first_sentence) {
    for (std::size_t i = begin; i < points.size(); ++i) {
      const std::uint32_t cp = points[i].value;
      // A full stop ends a sentence only before a space or the end ("3.5" and "a.b" go on).
      const bool stop = cp == '.' && (i + 1 == points.size() || is_space(points[i + 1].value));
      if (ends_sentence(cp) || stop) {
        end = i;
        break;
      }
    }
  }
  // Runs of blanks and line breaks read as one space.
  std::vector<CodePoint> kept;
  for (std::size_t i = begin; i < end; ++i) {
    if (is_space(points[i].value) && (kept.empty() || is_space(kept.back().value))) continue;
    kept.push_back(points[i]);
  }
  if (kept.size() > kMaxTitleCodePoints) {
    std::size_t cut = kMaxTitleCodePoints;
    bool at_clause = false;
    // At the end of a clause when one ends in the second half.
    for (std::size_t i = kMaxTitleCodePoints; i > kMaxTitleCodePoints / 2 && !at_clause; --i) {
      const std::uint32_t cp = kept[i].value;
      if (cp == 0xFF0C || cp == 0x3001 || cp == 0xFF1B || cp == ',' || cp == ';') {
        cut = i;
        at_clause = true;
      }
    }
    // Not inside a word: back to the space before it, unless the word is most of the title.
    if (!at_clause && inside_word(kept[cut - 1].value) && inside_word(kept[cut].value)) {
      std::size_t back = cut;
      while (back > 0 && inside_word(kept[back - 1].value)) --back;
      if (back >= kMaxTitleCodePoints / 2) cut = back;
    }
    kept.resize(cut);
  }
  while (!kept.empty() && trailing_mark(kept.back().value)) kept.pop_back();
  std::string out;
  for (const auto& p : kept) out.append(text.substr(p.at, p.length));
  return out;
}

// "我：", "ChatGPT：", "Assistant:": the heading of a speaker's turn in an assembled conversation.
bool speaker_label(std::string_view heading) {
  while (!heading.empty() && (heading.back() == ' ' || heading.back() == '\t')) {
    heading.remove_suffix(1);
  }
  return heading.ends_with("：") || heading.ends_with(":");
}

}  // namespace

std::string document_title(std::string_view markdown) {
  // The title is near the top: only the beginning is read (the reader's inline parsing of one
  // huge paragraph can take minutes), cut at a line end when there is one.
  if (markdown.size() > kTitleSearchBytes) {
    const auto line_end = markdown.rfind('\n', kTitleSearchBytes);
    std::size_t cut = line_end != std::string_view::npos && line_end > kTitleSearchBytes / 2
                          ? line_end
                          : kTitleSearchBytes;
    while (cut > 0 && (static_cast<unsigned char>(markdown[cut]) & 0xC0) == 0x80) --cut;
    markdown = markdown.substr(0, cut);
  }
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_FOOTNOTES), &cmark_parser_free);
  if (cmark_syntax_extension* table = cmark_find_syntax_extension("table")) {
    cmark_parser_attach_syntax_extension(parser.get(), table);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);
  std::string sentence;
  std::string heading;
  cmark_iter* iter = cmark_iter_new(doc.get());
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    const auto type = cmark_node_get_type(node);
    if (type == CMARK_NODE_HEADING) {
      std::string text;
      collect_text(node, text);
      if (speaker_label(text)) continue;
      heading = tidy(text, false);
      if (!heading.empty()) break;
    } else if (type == CMARK_NODE_PARAGRAPH && sentence.empty()) {
      // Text of a footnote is no title, nor a paragraph that is a formula alone.
      bool in_footnote = false;
      for (cmark_node* up = cmark_node_parent(node); up; up = cmark_node_parent(up)) {
        if (cmark_node_get_type(up) == CMARK_NODE_FOOTNOTE_DEFINITION) in_footnote = true;
      }
      if (in_footnote) continue;
      std::string text;
      collect_text(node, text);
      const auto first = text.find_first_not_of(" \t\n");
      if (first == std::string::npos || text.compare(first, 2, "$$") == 0) continue;
      sentence = tidy(text, true);
    }
  }
  cmark_iter_free(iter);
  return heading.empty() ? sentence : heading;
}

}  // namespace quorv::service
