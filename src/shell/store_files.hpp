#pragma once
// Store files: JSON key-value files in the application-data folder, held once in the host and shared
// by every window. Nothing is written until save(); saving is atomic, and a broken file found when
// loading is set aside (renamed), never silently overwritten.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "shell/json.hpp"
#include "shell/log.hpp"

namespace quorv {

class CommandRegistry;

class StoreFiles {
 public:
  StoreFiles(std::filesystem::path folder, Log& log);

  // Store names are bare file names ("settings.json"); anything with a folder part is refused.
  Status load(const std::string& name);
  Result<std::optional<Json>> get(const std::string& name, const std::string& key);
  Status set(const std::string& name, const std::string& key, Json value);
  Result<bool> has(const std::string& name, const std::string& key);
  Result<bool> remove(const std::string& name, const std::string& key);
  Status clear(const std::string& name);
  Status reset(const std::string& name);
  Result<std::vector<std::string>> keys(const std::string& name);
  Result<std::vector<Json>> values(const std::string& name);
  Result<std::vector<std::pair<std::string, Json>>> entries(const std::string& name);
  Result<std::size_t> length(const std::string& name);
  Status reload(const std::string& name);
  Status save(const std::string& name);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  Log& log_;
  std::mutex mutex_;
  std::map<std::string, Json> stores_;  // loaded stores by name
};

void register_store_commands(CommandRegistry& commands, StoreFiles& stores);

}  // namespace quorv
