#pragma once
// Settings files ("--config FILE"): one "name = value" a line, each standing for the command-line
// option "--name value". A system service keeps its limits there instead of in its unit.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::service {

struct ExpandedArguments {
  std::optional<std::vector<std::string>> args;
  std::string error;  // set when args is empty
};

// The options a settings file's text stands for; `source` names the file in error messages.
// Blank lines and lines starting with "#" are skipped.
ExpandedArguments settings_arguments(std::string_view text, const std::string& source);

// The command line with every "--config FILE" replaced, in place, by the options the file holds:
// an option given after it on the command line wins over the file.
ExpandedArguments expand_settings_files(const std::vector<std::string>& args);

}  // namespace quorv::service
