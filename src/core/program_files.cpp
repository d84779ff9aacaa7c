#include "core/program_files.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <system_error>

namespace quorv {
namespace {

// Launchers, executables, installers, scripts and shortcuts of both systems the program runs on.
constexpr std::string_view kProgramExtensions[] = {
    "desktop", "appimage", "run",         "sh",        "bash",  "csh", "ksh", "zsh",     "fish",
    "bin",     "elf",      "jar",         "exe",       "com",   "bat", "cmd", "scr",     "pif",
    "cpl",     "msi",      "msp",         "mst",       "msc",   "lnk", "url", "website", "scf",
    "ps1",     "psm1",     "vbs",         "vbe",       "js",    "jse", "wsf", "wsh",     "hta",
    "reg",     "inf",      "application", "appref-ms", "gadget"};

// Read by the system on its own, though no dot hides them: folder settings and removable media.
constexpr std::string_view kStartUpFileNames[] = {"desktop.ini", "autorun.inf"};

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

}  // namespace

bool names_a_hidden_or_start_up_file(std::string_view file_name) {
  if (file_name.starts_with('.')) return true;
  while (!file_name.empty() && (file_name.back() == '.' || file_name.back() == ' ')) {
    file_name.remove_suffix(1);
  }
  const std::string lower = lower_ascii(file_name);
  return std::find(std::begin(kStartUpFileNames), std::end(kStartUpFileNames), lower) !=
         std::end(kStartUpFileNames);
}

bool names_a_program(std::string_view file_name) {
  // Windows ignores trailing dots and blanks: "run.exe. " opens as "run.exe".
  while (!file_name.empty() && (file_name.back() == '.' || file_name.back() == ' ')) {
    file_name.remove_suffix(1);
  }
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(file_name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::find(std::begin(kProgramExtensions), std::end(kProgramExtensions), extension) !=
         std::end(kProgramExtensions);
}

}  // namespace quorv
