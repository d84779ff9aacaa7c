/*
 * Finds a document title in Markdown and stores it in a Word package's core properties.
 * first_heading_text parses with cmark-gfm, visits headings in document order and flattens each
 * into plain text with collect_text, stopping at the first one whose trimmed text is not empty.
 * trimmed also caps the title at kMaxTitleBytes without splitting a UTF-8 character.
 * set_docx_title reads the whole package, rewrites dc:title in docProps/core.xml with pugixml,
 * writes the result to a sibling file and renames that over the original.
 */
#include "docx_title.hpp"

#include <cmark-gfm.h>
#include <pugixml.hpp>

#include <sstream>

#include "docx_package.hpp"
#include "read_file.hpp"

namespace quorv::service {
namespace {

constexpr std::size_t kMaxTitleBytes = 512;
constexpr std::size_t kMaxCoreXml = 1u << 20;

void collect_text(cmark_node* node, std::string& out) {
  cmark_iter* iter = cmark_iter_new(node);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    // Leaf nodes appear only as enter events; text inside emphasis or links is reached through
    // their children, and breaks become single spaces.
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* current = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(current)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        if (const char* literal = cmark_node_get_literal(current)) out += literal;
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        out += ' ';
        break;
      default:
        break;
    }
  }
  cmark_iter_free(iter);
}

std::string trimmed(std::string text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  // Only spaces and tabs are stripped, so a newline at either end stays.
  text = text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
  if (text.size() <= kMaxTitleBytes) return text;
  // Cut at a character boundary.
  std::size_t cut = kMaxTitleBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // Example: a three-byte character at bytes 511 to 513 puts a continuation byte at 512, so cut
  // steps back to 511 and the title keeps the 511 bytes before that character.
  return text.substr(0, cut);
}

}  // namespace

std::string first_heading_text(std::string_view markdown) {
  cmark_node* document = cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT);
  std::string title;
  cmark_iter* iter = cmark_iter_new(document);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_HEADING) continue;
    // A heading of only blank text trims to an empty title, so the walk goes on and the next
    // heading's text is appended to that empty string.
    collect_text(node, title);
    title = trimmed(std::move(title));
    if (!title.empty()) break;
  }
  cmark_iter_free(iter);
  cmark_node_free(document);
  return title;
}

std::string set_docx_title(const std::filesystem::path& docx, const std::string& title) {
  const auto package = read_all(docx);
  if (!package) return "cannot read " + docx.string();
  const auto core = read_zip_entry(*package, "docProps/core.xml", kMaxCoreXml);
  if (!core) return "the document has no core properties";
  pugi::xml_document doc;
  if (!doc.load_buffer(core->data(), core->size())) return "the core properties do not parse";
  // The root element is taken as the property list; an existing dc:title is reused, otherwise one
  // is inserted as its first child.
  pugi::xml_node properties = doc.first_child();
  pugi::xml_node title_node = properties.child("dc:title");
  if (!title_node) title_node = properties.prepend_child("dc:title");
  // Old text is removed so the title replaces rather than extends it.
  title_node.remove_children();
  title_node.append_child(pugi::node_pcdata).set_value(title.c_str());
  std::ostringstream text;
  // Raw format adds no indentation or line breaks to the saved XML.
  doc.save(text, "", pugi::format_raw);
  // The original file stays untouched until the staged copy is complete and renamed over it.
  const std::filesystem::path staged = docx.string() + ".titled";
  if (auto error = write_zip_with(*package, {{"docProps/core.xml", text.str()}}, staged);
      !error.empty()) {
    std::error_code ec;
    std::filesystem::remove(staged, ec);
    return error;
  }
  std::error_code ec;
  std::filesystem::rename(staged, docx, ec);
  return ec ? "cannot replace " + docx.string() : std::string();
}

}  // namespace quorv::service
