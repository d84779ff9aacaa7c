#pragma once
// Reading and rewriting the parts of a Word package (a zip archive) with libzip.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorv::service {

// One entry of an archive held in memory; nothing when the archive is not a zip, the entry is
// absent, or it would unpack to more than max_size bytes.
std::optional<std::string> read_zip_entry(std::string_view archive, const std::string& entry,
                                          std::size_t max_size);

// Writes `archive` to `out` with the given entries replaced (or added). Empty on success, else
// the error.
std::string write_zip_with(std::string_view archive,
                           const std::map<std::string, std::string>& entries,
                           const std::filesystem::path& out);

}  // namespace quorv::service
