/*
 * Keeps the folders the user chose, in compared form, oldest first, and stores them as a JSON
 * array of strings that the constructor reads back once. remember puts a folder at the newest end,
 * drops the oldest past the limit and rewrites the file; chosen and folders read the same list
 * under the same lock.
 */
#include "core/download_folders.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/utf8_path.hpp"
#include "shell/json_reader.hpp"
#include "shell/store_files.hpp"

namespace quorv {
namespace fs = std::filesystem;

std::string comparable_folder(const fs::path& folder) {
  if (!folder.is_absolute()) return {};
  std::string text = utf8_of(folder.lexically_normal());
  const std::string root = utf8_of(folder.root_path());
  while (text.size() > root.size() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

DownloadFolders::DownloadFolders(fs::path file, Log& log) : file_(std::move(file)), log_(log) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;  // nothing chosen yet
  std::ostringstream content;
  content << in.rdbuf();
  auto read = read_json(content.str());
  auto* list = std::get_if<JsonRead>(&read);
  if (!list || !list->value.is_array()) {
    log_.info("files", "已选择的下载文件夹记录无法读取，已忽略");
    return;
  }
  for (const auto& item : list->value) {
    if (!item.is_string()) continue;
    const auto folder = comparable_folder(path_from_utf8(item.get<std::string>()));
    // Relative entries come back empty and are skipped.
    if (!folder.empty()) folders_.push_back(folder);
  }
}

void DownloadFolders::remember(const fs::path& folder) {
  const auto key = comparable_folder(folder);
  if (key.empty()) return;
  std::lock_guard lock(mutex_);
  // Erasing first turns a repeat choice into the newest entry instead of a duplicate.
  std::erase(folders_, key);
  folders_.push_back(key);
  if (folders_.size() > kMaxRemembered) folders_.erase(folders_.begin());
  // save takes no lock of its own, so it runs here while mutex_ is still held.
  save();
}

bool DownloadFolders::chosen(const fs::path& folder) const {
  const auto key = comparable_folder(folder);
  if (key.empty()) return false;
  std::lock_guard lock(mutex_);
  return std::find(folders_.begin(), folders_.end(), key) != folders_.end();
}

std::vector<fs::path> DownloadFolders::folders() const {
  std::lock_guard lock(mutex_);
  return {folders_.begin(), folders_.end()};
}

void DownloadFolders::save() const {
  const Json list(folders_);
  if (auto written =
          write_file_atomically(file_, list.dump(-1, ' ', false, Json::error_handler_t::replace));
      !written) {
    log_.error("files", "无法保存已选择的下载文件夹", written.error());
  }
}

}  // namespace quorv
