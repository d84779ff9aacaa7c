/*
 * Turns settings files into command-line options. expand_settings_files walks the arguments and
 * replaces each "--config PATH" pair, in the same position, with what settings_arguments reads
 * from that file. settings_arguments splits the text into lines, skips blank and "#" lines, and
 * turns each "name = value" into "--name value". It stops at the first bad line with a message
 * naming the file and line number.
 */
#include "settings_file.hpp"

#include "read_file.hpp"

namespace quorv::service {
namespace {

std::string_view trim(std::string_view s) {
  // Newlines are already split off by the caller; trimming '\r' makes files with CRLF line ends
  // read like LF ones.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A failure: no argument list, only the message.
ExpandedArguments refuse(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

ExpandedArguments settings_arguments(std::string_view text, const std::string& source) {
  std::vector<std::string> args;
  int line_number = 0;
  while (!text.empty()) {
    // When no newline remains, end is npos, substr takes the rest and the whole text is consumed,
    // so the loop ends after the last line.
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(line_number) + ": ";
    // Only the first '=' splits, so "origin = a=b" gives the name origin and the value a=b.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return refuse(where + "expected name = value");
    const std::string name(trim(line.substr(0, equals)));
    const std::string value(trim(line.substr(equals + 1)));
    // A name starting with '-' would become "---name", so it is refused.
    if (name.empty() || name.front() == '-') return refuse(where + "expected name = value");
    // Switches without a value (help, test-only ones) and nested files are no settings.
    if (name == "config" || name == "help" || name == "share-allow-private") {
      return refuse(where + "\"" + name + "\" is not a setting");
    }
    if (value.empty()) return refuse(where + "no value for " + name);
    args.push_back("--" + name);
    args.push_back(value);
  }
  return {std::move(args), {}};
}

ExpandedArguments expand_settings_files(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--config") {
      out.push_back(args[i]);
      continue;
    }
    // "--config" given as the last argument has no path.
    if (i + 1 >= args.size()) return refuse("missing value for --config");
    const std::string& path = args[++i];
    const auto text = read_all(path);
    if (!text) return refuse("cannot read the settings file " + path);
    auto expanded = settings_arguments(*text, path);
    // The first bad file stops the expansion with its error. A file cannot itself hold "config",
    // so files never nest.
    if (!expanded.args) return expanded;
    out.insert(out.end(), expanded.args->begin(), expanded.args->end());
  }
  return {std::move(out), {}};
}

}  // namespace quorv::service
