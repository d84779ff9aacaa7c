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

// A name the system or the user's shell reads on its own: any dot-file (".profile", ".bashrc",
// ".xsessionrc", ".pam_environment": start-up files when the folder is the home folder) and the
// folder settings and autorun files of Windows. Pages never save under one, whatever the folder.
bool names_a_hidden_or_start_up_file(std::string_view file_name);

}  // namespace quorv
