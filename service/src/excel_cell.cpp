/*
 * Turns a cmark-gfm table cell node into runs of text that share one bold and italic setting, plus
 * at most one link address. read_cell_markup walks the cell's subtree once, counting entered and
 * left strong and emph nodes to know the current emphasis, and hands each piece of text to append,
 * which merges it into the previous run when the emphasis matches. trim_runs then removes blank
 * space at both ends, dropping runs left empty.
 */
#include "excel_cell.hpp"

#include <cmark-gfm.h>

#include <algorithm>
#include <cctype>

namespace quorv::service {
namespace {

bool is_linkable(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return url.find(':') != std::string::npos &&
         (scheme == "http" || scheme == "https" || scheme == "mailto");
}

void append(std::vector<CellRun>& runs, std::string_view text, bool bold, bool italic) {
  if (text.empty()) return;
  // Example: "a *b* c" gives three runs, "a " plain, "b" italic and " c" plain; two adjacent plain
  // texts join into one run.
  if (!runs.empty() && runs.back().bold == bold && runs.back().italic == italic) {
    runs.back().text += text;
  } else {
    runs.push_back({std::string(text), bold, italic});
  }
}

// Blank space at either end of the cell goes, as the plain text's trimming takes it.
void trim_runs(std::vector<CellRun>& runs) {
  // Example: runs " " plain and "x " bold become the single run "x" bold.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (!runs.empty()) {
    auto& text = runs.front().text;
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    text.erase(text.begin(), first);
    if (!text.empty()) break;
    runs.erase(runs.begin());
  }
  while (!runs.empty()) {
    auto& text = runs.back().text;
    while (!text.empty() && blank(text.back())) text.pop_back();
    if (!text.empty()) break;
    runs.pop_back();
  }
}

}  // namespace

bool CellMarkup::emphasised() const {
  return std::any_of(runs.begin(), runs.end(), [](const CellRun& r) { return r.bold || r.italic; });
}

CellMarkup read_cell_markup(cmark_node* cell) {
  CellMarkup markup;
  // Counters rather than flags keep nested emphasis, such as strong inside strong, bold until the
  // outermost one closes.
  int bold = 0;
  int italic = 0;
  cmark_iter* iter = cmark_iter_new(cell);
  cmark_event_type event;
  while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
    cmark_node* node = cmark_iter_get_node(iter);
    const auto type = cmark_node_get_type(node);
    // Leaf nodes produce only enter events, so text is never counted twice; other event types step
    // by zero.
    const int step = event == CMARK_EVENT_ENTER ? 1 : event == CMARK_EVENT_EXIT ? -1 : 0;
    if (type == CMARK_NODE_STRONG) {
      bold += step;
      continue;
    }
    if (type == CMARK_NODE_EMPH) {
      italic += step;
      continue;
    }
    if (event != CMARK_EVENT_ENTER) continue;
    // Only the first accepted address is kept; a link with a relative address does not block a
    // later one, and link text is still collected from its children.
    if (type == CMARK_NODE_LINK && markup.link.empty()) {
      const char* url = cmark_node_get_url(node);
      if (url != nullptr && is_linkable(url)) markup.link = url;
    } else if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
      if (const char* literal = cmark_node_get_literal(node)) {
        append(markup.runs, literal, bold > 0, italic > 0);
      }
    } else if (type == CMARK_NODE_SOFTBREAK) {
      append(markup.runs, " ", bold > 0, italic > 0);
    } else if (type == CMARK_NODE_LINEBREAK) {
      append(markup.runs, "\n", bold > 0, italic > 0);
    } else if (type == CMARK_NODE_HTML_INLINE) {
      std::string literal = cmark_node_get_literal(node) ? cmark_node_get_literal(node) : "";
      std::transform(literal.begin(), literal.end(), literal.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (literal.starts_with("<br")) append(markup.runs, "\n", bold > 0, italic > 0);
    }
  }
  cmark_iter_free(iter);
  // Trimming makes the joined runs equal the cell's trimmed plain text, which the writer compares
  // against.
  trim_runs(markup.runs);
  return markup;
}

}  // namespace quorv::service
