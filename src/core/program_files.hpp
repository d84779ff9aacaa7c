#pragma once
// Files that would start a program when the desktop opens them: executables, scripts, shortcuts and
// desktop entries. The host never opens one for a page and never saves one for a page.
#include <filesystem>
#include <string_view>

#include "platform/file_system.hpp"  // is_executable_file, the other half of the test

namespace quorv {

// The name ends in an extension that marks a program, script, shortcut or desktop entry on Linux or
// on Windows (".desktop", ".exe", ".bat", ".lnk", ".url" and the like), in any letter case and
// whatever dots and blanks trail it (Windows drops them).
bool names_a_program(std::string_view file_name);

}  // namespace quorv
