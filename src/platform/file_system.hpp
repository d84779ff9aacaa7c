#pragma once
// What files mean on this system: a save that a crash cannot leave half written, and whether a
// file would run as a program.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"

namespace quorv {

// Writes `bytes` to `temporary` (which must not exist yet; readable by this user only where the
// system has such rights), flushes it to disk and renames it over `target`, so that `target` holds
// either its old or its new content whatever happens. On failure `temporary` may be left behind.
Status write_then_replace(const std::filesystem::path& temporary,
                          const std::filesystem::path& target, std::string_view bytes);

// Opens `path` for writing in binary mode only if nothing is there yet, links included; the
// name's characters are the path's own (Unicode on Windows too). On failure: nullptr, and
// `error` is std::errc::file_exists when something already had the name.
std::FILE* create_new_file(const std::filesystem::path& path, std::error_code& error);

// A regular file that may be run as it is (POSIX: any execute permission bit). Windows marks
// programs by their name alone, so there this is always false.
bool is_executable_file(const std::filesystem::path& path);

// The longest file name, in bytes of UTF-8, that the file system holding `folder` takes (POSIX:
// its NAME_MAX; Windows: 255 UTF-16 units, of which 255 bytes are always within reach).
std::size_t max_file_name_bytes(const std::filesystem::path& folder);

// What the file is, as a MIME content type ("application/pdf", "application/x-executable"),
// judged from its content and its name the way the desktop judges it before choosing a program;
// "application/octet-stream" when it cannot tell. Empty where the system picks a file's program by
// its name alone (Windows), which names_a_program judges.
std::string file_content_type(const std::filesystem::path& path);

}  // namespace quorv
