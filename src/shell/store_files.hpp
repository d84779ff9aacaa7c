#pragma once
// Store files: JSON key-value files in the application-data folder, held once in the host and
// shared by every window. Nothing is written until save(); saving is atomic, and a broken file
// found when loading is set aside (renamed), never silently overwritten.
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/log.hpp"

namespace quorv {

class CommandRegistry;

// The longest store name whose temporary file (".tmp-" and 16 hex digits) and set-aside name
// (".broken-" with a time stamp and a counter) still fit in a 255-byte file name.
inline constexpr std::size_t kMaxStoreNameBytes =
    255 - std::string_view(".broken-20260101T000000Z-99").size();

// Checks that `name` is a bare file name ("settings.json"): no folder part, drive, separator or
// "..", so that a store never reaches outside its folder, and short enough to be saved.
Status check_store_name(const std::string& name);

// Writes `bytes` to `target` so that the file holds either its old content or all of the new: a
// temporary file in the same folder, flushed to disk, then renamed over the target. Creates the
// folder when it is missing.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

class StoreFiles {
 public:
  StoreFiles(std::filesystem::path folder, Log& log);

  // Every operation loads the store first when it is not loaded yet. Keys keep their order.
  Status load(const std::string& name);
  Result<bool> is_loaded(const std::string& name);
  Result<std::optional<Json>> get(const std::string& name, const std::string& key);
  Status set(const std::string& name, const std::string& key, Json value);
  Result<bool> has(const std::string& name, const std::string& key);
  Result<bool> remove(const std::string& name, const std::string& key);
  Status clear(const std::string& name);
  // Back to the defaults, which are empty: no store here is opened with default values.
  Status reset(const std::string& name);
  Result<std::vector<std::string>> keys(const std::string& name);
  Result<std::vector<Json>> values(const std::string& name);
  Result<std::vector<std::pair<std::string, Json>>> entries(const std::string& name);
  Result<std::size_t> length(const std::string& name);
  // Reads the file again; changes not saved are dropped.
  Status reload(const std::string& name);
  Status save(const std::string& name);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  // With mutex_ held: the loaded store, loading it first when needed.
  Result<Json*> store(const std::string& name);
  // With mutex_ held: reads the file (an empty store when there is none).
  Result<Json> read_file(const std::string& name);
  Status set_aside(const std::string& name, const std::string& reason);

  std::filesystem::path folder_;
  Log& log_;
  std::mutex mutex_;
  std::map<std::string, Json> stores_;  // loaded stores by name, each a JSON object
};

void register_store_commands(CommandRegistry& commands, StoreFiles& stores);

}  // namespace quorv
