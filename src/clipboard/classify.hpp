#pragma once
// What a copied text is: the share link of a supported AI chat platform ("link"), an AI answer
// written in Markdown ("markdown"), or nothing Quorvix converts. The pages check detections again
// with the same rules written as regular expressions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"

namespace quorv {

// A share link wins over Markdown: an answer that quotes a share link is a link.
std::optional<ClipboardDetection> classifyClipboardText(
    std::string_view text, const std::vector<std::string>& share_hosts);

// The host name of a candidate link that starts with "https://": the authority without user
// information and port, ASCII letters in lower case. May be empty.
std::string extractShareHost(std::string_view candidate);

bool looksLikeMarkdown(std::string_view text);

// Some line and the next are a header row and a delimiter row of the same width.
bool hasMarkdownTable(const std::vector<std::string_view>& lines);

// The cells of a table row, or nothing when the line is not a row of at least two cells.
std::optional<std::vector<std::string>> parseTableRow(std::string_view line);

// The text's lines: split at line feeds, a carriage return before a line feed belonging to the
// break, and no empty line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace quorv
