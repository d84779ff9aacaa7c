// Path operations for the pages, done by the host so that separators and known folders are the
// system's own. The text operations follow the well-known conventions of Node's `path` module
// (join and normalise collapse "." and "..", dirname of a bare name is ".", extname keeps its dot).
#include <array>
#include <filesystem>

#include "base/utf8_path.hpp"
#include "shell/command_registry.hpp"
#include "shell/facility_commands.hpp"

namespace quorv {
namespace fs = std::filesystem;
namespace {

// Pairs a directory name a page may ask for with the KnownFolder it stands for.
struct DirectoryName {
  std::string_view name;
  KnownFolder folder;
};
// The accepted names; the error text in path.resolve_directory lists them again, so both must
// change together.
constexpr std::array kDirectories{
    DirectoryName{"home", KnownFolder::Home},
    DirectoryName{"appData", KnownFolder::AppData},
    DirectoryName{"download", KnownFolder::Downloads},
    DirectoryName{"document", KnownFolder::Documents},
    DirectoryName{"desktop", KnownFolder::Desktop},
    DirectoryName{"temp", KnownFolder::Temp},
};

// '/' everywhere; Windows also takes its own '\\'.
bool is_separator(char c) { return c == '/' || c == fs::path::preferred_separator; }

// Removes trailing separators, but never the root itself ("/" stays "/").
fs::path without_trailing_separators(const fs::path& path) {
  // Trimming stops at the root's length: "/a/b//" becomes "/a/b", and "/" stays "/".
  std::string text = utf8_of(path);
  const std::string root = utf8_of(path.root_path());
  while (text.size() > root.size() && !text.empty() && is_separator(text.back())) text.pop_back();
  return path_from_utf8(text);
}

// An empty text counts as the current folder. lexically_normal collapses "." and "..", so
// "a/./b/../c" gives "a/c".
std::string normalize(const std::string& text) {
  if (text.empty()) return ".";
  const std::string out = utf8_of(path_from_utf8(text).lexically_normal());
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    // Empty parts are skipped so that no doubled separator appears; {"a", "", "../b"} joins to
    // "a/../b" and normalises to "b".
    if (part.empty()) continue;
    if (!joined.empty()) joined += static_cast<char>(fs::path::preferred_separator);
    joined += part;
  }
  return normalize(joined);
}

// Like a shell's `cd` through each part in turn, starting in the current folder.
Result<std::string> resolve(const std::vector<std::string>& parts) {
  std::error_code error;
  fs::path resolved = fs::current_path(error);
  if (error) return fail("cannot read the current folder: " + error.message());
  for (const auto& part : parts) {
    // Appending an absolute part replaces everything before it, so {"x", "/y", "z"} resolves to
    // "/y/z" on a POSIX system.
    if (!part.empty()) resolved /= path_from_utf8(part);
  }
  return utf8_of(without_trailing_separators(resolved.lexically_normal()));
}

std::string dirname(const std::string& text) {
  // "/a/b/" gives "/a", "/" gives "/", and a bare "file" gives ".".
  if (text.empty()) return ".";
  const fs::path trimmed = without_trailing_separators(path_from_utf8(text));
  if (trimmed == trimmed.root_path()) return utf8_of(trimmed);
  const fs::path parent = trimmed.parent_path();
  return parent.empty() ? "." : utf8_of(parent);
}

std::string basename(const std::string& text, const std::optional<std::string>& suffix) {
  const fs::path trimmed = without_trailing_separators(path_from_utf8(text));
  std::string name = utf8_of(trimmed.filename());
  // The suffix is removed only from a longer name: ("x.txt", ".txt") gives "x", but (".txt",
  // ".txt") stays ".txt".
  if (suffix && !suffix->empty() && name.size() > suffix->size() && name.ends_with(*suffix)) {
    name.resize(name.size() - suffix->size());
  }
  return name;
}

std::string extname(const std::string& text) {
  const std::string name = basename(text, std::nullopt);
  // "a.tar.gz" gives ".gz", "file." gives ".", and ".profile" gives "".
  const auto dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension (".profile").
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

using PathCommand = std::function<Result<Json>(const std::string&, const Args&)>;

// Reads the "path" argument first and returns its error without calling run when it cannot be
// read.
SyncCommand on_path(PathCommand run) {
  return [run = std::move(run)](const Args& args, const CallContext&) -> Result<Json> {
    auto path = args.text("path");
    if (!path) return fail(path.error());
    return run(path.value(), args);
  };
}

}  // namespace

void register_path_commands(CommandRegistry& commands, const KnownFolders& folders) {
  // Every path command is registered as Permissioned.
  auto add = [&commands](const char* name, SyncCommand command) {
    commands.add(name, CommandAccess::Permissioned, std::move(command));
  };
  add("path.resolve_directory", [&folders](const Args& args, const CallContext&) -> Result<Json> {
    auto name = args.text("directory");
    if (!name) return fail(name.error());
    for (const auto& directory : kDirectories) {
      if (directory.name != name.value()) continue;
      auto path = folders.path(directory.folder);
      if (!path) return fail(path.error());
      return Json(utf8_of(path.value()));
    }
    // The unknown name is quoted as JSON so that odd characters show plainly in the error.
    return fail(args.error_text("directory", "unknown directory " + Json(name.value()).dump() +
                                                 ", expected one of home, appData, "
                                                 "download, document, desktop, temp"));
  });
  add("path.resolve", [](const Args& args, const CallContext&) -> Result<Json> {
    auto parts = args.texts("paths");
    if (!parts) return fail(parts.error());
    auto resolved = resolve(parts.value());
    if (!resolved) return fail(resolved.error());
    return Json(resolved.value());
  });
  add("path.join", [](const Args& args, const CallContext&) -> Result<Json> {
    auto parts = args.texts("paths");
    if (!parts) return fail(parts.error());
    return Json(join(parts.value()));
  });
  add("path.normalize", on_path([](const std::string& path, const Args&) -> Result<Json> {
        return Json(normalize(path));
      }));
  add("path.dirname", on_path([](const std::string& path, const Args&) -> Result<Json> {
        return Json(dirname(path));
      }));
  add("path.basename", on_path([](const std::string& path, const Args& args) -> Result<Json> {
        auto suffix = args.optional_text("ext");
        if (!suffix) return fail(suffix.error());
        return Json(basename(path, suffix.value()));
      }));
  add("path.extname", on_path([](const std::string& path, const Args&) -> Result<Json> {
        return Json(extname(path));
      }));
  add("path.is_absolute", on_path([](const std::string& path, const Args&) -> Result<Json> {
        return Json(path_from_utf8(path).is_absolute());
      }));
}

}  // namespace quorv
