#include "excel_notes.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <memory>

namespace quorv::service {
namespace {

bool is_table(cmark_node* node) {
  return std::string_view(cmark_node_get_type_string(node)) == "table";
}

// The plain text of inline content; line breaks of the answer stay line breaks.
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

class NotesReader {
 public:
  std::vector<NoteLine> lines;

  // The blocks under `parent`, each line starting with `prefix` (list marks, quote marks).
  void blocks(cmark_node* parent, const std::string& prefix) {
    for (cmark_node* node = cmark_node_first_child(parent); node; node = cmark_node_next(node)) {
      block(node, prefix);
    }
  }

 private:
  std::size_t tables_ = 0;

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
      lines.push_back({NoteLine::Kind::table, {}, 0, tables_++});
      return;
    }
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HEADING:
        text(prefix, inline_text(node), NoteLine::Kind::heading,
             cmark_node_get_heading_level(node));
        return;
      case CMARK_NODE_PARAGRAPH:
        text(prefix, inline_text(node));
        return;
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_HTML_BLOCK:
        if (const char* literal = cmark_node_get_literal(node)) {
          text(prefix, literal, NoteLine::Kind::code);
        }
        return;
      case CMARK_NODE_BLOCK_QUOTE:
        blocks(node, prefix + "> ");
        return;
      case CMARK_NODE_LIST: {
        const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
        int number = ordered ? cmark_node_get_list_start(node) : 0;
        for (cmark_node* item = cmark_node_first_child(node); item; item = cmark_node_next(item)) {
          const std::string mark = ordered ? std::to_string(number++) + ". " : "• ";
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
      default:
        return;  // thematic breaks and anything without text
    }
  }
};

}  // namespace

std::vector<NoteLine> notes_outside_tables(std::string_view markdown) {
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
      cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
  if (cmark_syntax_extension* table = cmark_find_syntax_extension("table")) {
    cmark_parser_attach_syntax_extension(parser.get(), table);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);
  NotesReader reader;
  reader.blocks(doc.get(), {});
  return std::move(reader.lines);
}

bool has_text(const std::vector<NoteLine>& notes) {
  return std::any_of(notes.begin(), notes.end(),
                     [](const NoteLine& line) { return line.kind != NoteLine::Kind::table; });
}

}  // namespace quorv::service
