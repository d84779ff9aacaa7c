#pragma once
// Opening a saved file with its program and showing it in the file manager, for the pages.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/session.hpp"

namespace quorv {

// A content type ("application/pdf", "image/png") of a document or picture, which its program
// shows without running anything of the file's.
bool is_document_or_picture(std::string_view content_type);

// The path a page asked to open, when the host may hand it to the desktop: the absolute path of an
// existing local file or folder. Never an address (every scheme the desktop knows would start
// something of its own), a network share, a device, or a file that would start a program, judged by
// its name, its execute bits and its content type.
Result<std::filesystem::path> openable_path(const std::string& path);

// The item a page asked to show in the file manager: an existing local file or folder by its
// absolute path, links resolved, whose parent is a folder. Never a path that runs through a file
// ("<file>/x", "<file>/"), which would leave the file itself to be opened as its "folder".
Result<std::filesystem::path> revealable_path(const std::string& path);

// open_path: the file with its registered program. Fails with the refusal, the system's text, or
// kOpenFailedText when the system declined.
Status open_path(Opener& opener, const std::string& path);
// reveal_path: the file manager with the item selected. Fails with the system's text, or
// kRevealFailedText when the file manager declined.
Status reveal_path(Opener& opener, const std::string& path);

}  // namespace quorv
