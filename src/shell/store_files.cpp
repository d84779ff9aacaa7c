/*
 * Keeps named JSON object stores in memory, each read from a file in one folder on first use and
 * written back only by save(). Every public operation takes mutex_ and then calls store(), which
 * checks the name and either returns the cached object or reads the file through read_file().
 * read_file() sets a broken file aside and starts that store empty. save() writes compact JSON
 * through write_file_atomically(). register_store_commands() exposes each operation as a
 * permissioned command that names its store with the `path` argument and, for keyed commands, its
 * key with `key`.
 */
#include "shell/store_files.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"
#include "shell/args.hpp"
#include "shell/command_registry.hpp"
#include "shell/json_reader.hpp"
#include "shell/text_limits.hpp"

namespace quorv {
namespace fs = std::filesystem;
namespace {

// A name for the temporary file that no other save uses at the same time.
fs::path temporary_beside(const fs::path& target) {
  std::random_device random;
  // Two draws from the device: the first fills the high 32 bits and the second is XORed into the
  // low bits, giving 64 bits of tag.
  const auto tag = (static_cast<unsigned long long>(random()) << 32) ^ random();
  char hex[17];
  // Zero-padded to exactly 16 hex digits, so a tag of 0xab becomes "00000000000000ab". The suffix
  // length is therefore fixed, and kMaxStoreNameBytes relies on that.
  std::snprintf(hex, sizeof hex, "%016llx", tag);
  fs::path temporary = target;
  temporary += ".tmp-";
  temporary += hex;
  return temporary;
}

// "20261215T022601Z": when a broken file was set aside, readable in a folder listing.
std::string utc_stamp() {
  using namespace std::chrono;
  // system_clock counts UTC, so flooring to days and subtracting leaves the time of day. hh_mm_ss
  // then splits that time into hours, minutes and seconds.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[32];
  // The stamp is 16 characters, well inside the 32-byte buffer.
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

Status check_store_name(const std::string& name) {
  // The four-byte view includes the NUL byte, so '/', '\\', ':' and NUL are all refused. "a/b" and
  // ".." fail; "..x" passes because it has no separator.
  const bool bare = !name.empty() && name != "." && name != ".." &&
                    name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
  if (!bare) {
    // The name is cut to 100 bytes and quoted as JSON. The replace handler puts replacement
    // characters for invalid UTF-8, so dump() does not throw while an error is being built.
    const auto quoted =
        Json(shortened(name, 100)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return fail("store name " + quoted +
                " is not a bare file name (no folder, drive, separator or \"..\")");
  }
  // A longer name would load but could never be saved (the temporary file beside it) nor set
  // aside when broken: file names end at 255 bytes.
  if (name.size() > kMaxStoreNameBytes) {
    // The limit is 255 minus the 27 bytes of ".broken-20260101T000000Z-99", which is 228. "-99" is
    // the longest counter that set_aside() uses.
    return fail("store name is " + std::to_string(name.size()) + " bytes long, at most " +
                std::to_string(kMaxStoreNameBytes));
  }
  return success();
}

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  std::error_code error;
  const auto folder = target.parent_path();
  if (!folder.empty()) {
    // create_directories reports no error when the folder already exists.
    fs::create_directories(folder, error);
    if (error) return fail("cannot create folder " + utf8_of(folder) + ": " + error.message());
  }
  const fs::path temporary = temporary_beside(target);
  // On failure the temporary is removed, so a failed save leaves no leftover file under the random
  // name.
  auto written = write_then_replace(temporary, target, bytes);
  if (!written) fs::remove(temporary, error);  // best effort: the target is untouched either way
  return written;
}

// log_ is a reference and must outlive this object.
StoreFiles::StoreFiles(fs::path folder, Log& log) : folder_(std::move(folder)), log_(log) {}

Result<Json> StoreFiles::read_file(const std::string& name) {
  const fs::path path = folder_ / path_from_utf8(name);
  std::error_code error;
  const auto status = fs::status(path, error);
  // A missing file is checked before the error code, so a store that was never saved loads as an
  // empty object instead of failing.
  if (status.type() == fs::file_type::not_found) return Json::object();
  if (error) return fail("cannot read store " + name + ": " + error.message());
  // A folder or any other non-regular entry under the store name is an error, not an empty store.
  if (!fs::is_regular_file(status)) return fail("cannot read store " + name + ": not a file");

  std::ostringstream content;
  {
    // Closed before a broken file is set aside: Windows does not rename a file that is open.
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return fail("cannot read store " + name + ": cannot open the file");
    content << file.rdbuf();
    // Only bad() is an error here. Copying the whole buffer is how the complete file content is
    // read.
    if (file.bad()) return fail("cannot read store " + name + ": read error");
  }

  std::string problem;
  // Read as it is: a file with damaged text is set aside whole, never rewritten with replacements.
  JsonReadOptions options;
  options.repair_strings = false;
  auto read = read_json(content.str(), options);
  // read_json returns either a JsonRead or a JsonReadFailure. A valid document that is not an
  // object, such as "[1]", is treated as broken too.
  if (auto* parsed = std::get_if<JsonRead>(&read)) {
    if (parsed->value.is_object()) return std::move(parsed->value);
    problem = "not a JSON object but " + describe_json(parsed->value);
  } else {
    problem = std::get<JsonReadFailure>(read).message;
  }
  // Never start empty over a file we could not read: a later save would destroy it. Keep it beside.
  if (auto kept = set_aside(name, problem); !kept) return fail(kept.error());
  // When set_aside() fails, the error is returned instead and nothing is cached, so the next call
  // on this store reads the file again.
  return Json::object();
}

Status StoreFiles::set_aside(const std::string& name, const std::string& reason) {
  const fs::path path = folder_ / path_from_utf8(name);
  // For example, "settings.json.broken-20261215T022601Z", then "…Z-1" up to "…Z-99" when earlier
  // names are already taken.
  const std::string base = name + ".broken-" + utc_stamp();
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    const fs::path target = folder_ / path_from_utf8(aside);
    // Existing names are skipped rather than replaced, so an older set-aside copy is never
    // overwritten.
    if (fs::exists(target, error)) continue;
    fs::rename(path, target, error);
    if (error) {
      return fail("store " + name + " is broken (" + reason +
                  ") and could not be set aside: " + error.message());
    }
    // The log message records the new name and the reason the file could not be read.
    log_.error("store", "存储文件无法读取，已另存为 " + aside + "，以空内容继续", reason);
    return success();
  }
  // All 100 candidate names were taken.
  return fail("store " + name + " is broken (" + reason + ") and could not be set aside");
}

Result<Json*> StoreFiles::store(const std::string& name) {
  // The name is checked on every call, even for cached stores, so an invalid name never reaches
  // the file system.
  if (auto valid = check_store_name(name); !valid) return fail(valid.error());
  // Pointers into std::map stay valid while other stores are added. Nothing here erases an entry,
  // so the returned pointer lasts for the lifetime of this object.
  if (auto it = stores_.find(name); it != stores_.end()) return &it->second;
  auto content = read_file(name);
  if (!content) return fail(content.error());
  // Only a successful read is cached. A failed read leaves the store unloaded.
  return &stores_.emplace(name, std::move(content).value()).first->second;
}

Status StoreFiles::load(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  return success();
}

// Reports whether the store is held, without reading its file. The name is checked before the lock
// is taken.
Result<bool> StoreFiles::is_loaded(const std::string& name) {
  if (auto valid = check_store_name(name); !valid) return fail(valid.error());
  std::lock_guard lock(mutex_);
  return stores_.contains(name);
}

Result<std::optional<Json>> StoreFiles::get(const std::string& name, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  const Json& object = *found.value();
  // The value is returned as a copy, so no caller keeps a reference into the store after the lock
  // is released.
  if (auto it = object.find(key); it != object.end()) return std::optional<Json>(*it);
  return std::optional<Json>();
}

Status StoreFiles::set(const std::string& name, const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  (*found.value())[key] = std::move(value);
  return success();
}

Result<bool> StoreFiles::has(const std::string& name, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  return found.value()->contains(key);
}

Result<bool> StoreFiles::remove(const std::string& name, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  // erase() returns the number of keys removed, so the result is true only when the key existed.
  return found.value()->erase(key) > 0;
}

Status StoreFiles::clear(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  *found.value() = Json::object();
  return success();
}

// There are no defaults, so reset() is the same as clear().
Status StoreFiles::reset(const std::string& name) { return clear(name); }

Result<std::vector<std::string>> StoreFiles::keys(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  std::vector<std::string> out;
  for (const auto& item : found.value()->items()) out.push_back(item.key());
  return out;
}

Result<std::vector<Json>> StoreFiles::values(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  std::vector<Json> out;
  for (const auto& item : found.value()->items()) out.push_back(item.value());
  return out;
}

Result<std::vector<std::pair<std::string, Json>>> StoreFiles::entries(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& item : found.value()->items()) out.emplace_back(item.key(), item.value());
  return out;
}

Result<std::size_t> StoreFiles::length(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  return found.value()->size();
}

Status StoreFiles::reload(const std::string& name) {
  // Unlike store(), this reads the file even when the store is already loaded. A broken file is
  // set aside and the held store becomes empty.
  if (auto valid = check_store_name(name); !valid) return fail(valid.error());
  std::lock_guard lock(mutex_);
  auto content = read_file(name);
  if (!content) return fail(content.error());  // what is held stays as it was
  // operator[] either replaces the held object or adds a store that was not loaded yet.
  stores_[name] = std::move(content).value();
  return success();
}

Status StoreFiles::save(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = store(name);
  if (!found) return fail(found.error());
  std::string text;
  try {
    // Compact: indentation grows with depth, and a store is read by programs, not people.
    text = found.value()->dump();
  } catch (const Json::type_error& e) {
    // A text that is not UTF-8 cannot be written as JSON; nothing on disk changes.
    return fail("cannot save store " + name + ": " + e.what());
  }
  // The text ends with a newline so the file finishes with a complete line.
  text += '\n';
  auto written = write_file_atomically(folder_ / path_from_utf8(name), text);
  if (!written) return fail("cannot save store " + name + ": " + written.error());
  return success();
}

// ---- Commands ----------------------------------------------------------------------------------

namespace {

// A successful Status becomes JSON null, the answer of commands that return nothing.
Result<Json> to_json(Status status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

template <class T>
Result<Json> to_json(Result<T> result) {
  if (!result) return fail(result.error());
  return Json(std::move(result).value());
}

// Each store command names its store with `path`; the ones that take a key read it as `key`.
template <class Run>
SyncCommand store_command(Run run) {
  // The `path` argument is read first. When it is missing, run is never called and the argument
  // error is returned.
  return [run](const Args& args, const CallContext&) -> Result<Json> {
    auto name = args.text("path");
    if (!name) return fail(name.error());
    return run(args, name.value());
  };
}

template <class Run>
SyncCommand keyed_store_command(Run run) {
  // Nested inside store_command, so `path` is checked before `key`.
  return store_command([run](const Args& args, const std::string& name) -> Result<Json> {
    auto key = args.text("key");
    if (!key) return fail(key.error());
    return run(args, name, key.value());
  });
}

}  // namespace

void register_store_commands(CommandRegistry& commands, StoreFiles& stores) {
  auto add = [&commands](const char* name, SyncCommand command) {
    // Every store command is registered as Permissioned, so each call is subject to the permission
    // check.
    commands.add(name, CommandAccess::Permissioned, std::move(command));
  };
  using Name = const std::string&;
  add("store.load",
      store_command([&stores](const Args&, Name name) { return to_json(stores.load(name)); }));
  // Opens a store only when it is already loaded: its name, or null.
  add("store.get_store", store_command([&stores](const Args&, Name name) -> Result<Json> {
        auto loaded = stores.is_loaded(name);
        if (!loaded) return fail(loaded.error());
        // A store that is not loaded answers null. This command never loads a store.
        return loaded.value() ? Json(name) : Json(nullptr);
      }));
  add("store.get", keyed_store_command([&stores](const Args&, Name name, Name key) -> Result<Json> {
        auto value = stores.get(name, key);
        if (!value) return fail(value.error());
        Json answer = Json::object();
        // `exists` tells a stored null apart from a missing key: both give "value": null, but only
        // the stored null gives "exists": true.
        answer["exists"] = value.value().has_value();
        answer["value"] = value.value().value_or(Json(nullptr));
        return answer;
      }));
  add("store.set",
      keyed_store_command([&stores](const Args& args, Name name, Name key) -> Result<Json> {
        // null is a value to keep ("downloadDir": null); only a missing value is an error.
        const Json& object = args.object();
        // The raw object is searched instead of calling a text getter, so any JSON value,
        // including null, can be stored.
        const auto it = object.find("value");
        if (it == object.end()) {
          return fail(args.error_text("value",
                                      "command " + args.command() + " missing required key value"));
        }
        return to_json(stores.set(name, key, *it));
      }));
  add("store.has", keyed_store_command([&stores](const Args&, Name name, Name key) {
        return to_json(stores.has(name, key));
      }));
  add("store.delete", keyed_store_command([&stores](const Args&, Name name, Name key) {
        return to_json(stores.remove(name, key));
      }));
  add("store.clear",
      store_command([&stores](const Args&, Name name) { return to_json(stores.clear(name)); }));
  add("store.reset",
      store_command([&stores](const Args&, Name name) { return to_json(stores.reset(name)); }));
  add("store.keys",
      store_command([&stores](const Args&, Name name) { return to_json(stores.keys(name)); }));
  add("store.values",
      store_command([&stores](const Args&, Name name) { return to_json(stores.values(name)); }));
  add("store.entries", store_command([&stores](const Args&, Name name) -> Result<Json> {
        auto entries = stores.entries(name);
        if (!entries) return fail(entries.error());
        Json out = Json::array();
        // Each entry becomes a two-element array, for example [["theme","dark"],["size",12]].
        for (auto& [key, value] : entries.value()) out.push_back(Json::array({key, value}));
        return out;
      }));
  add("store.length",
      store_command([&stores](const Args&, Name name) { return to_json(stores.length(name)); }));
  add("store.reload",
      store_command([&stores](const Args&, Name name) { return to_json(stores.reload(name)); }));
  add("store.save",
      store_command([&stores](const Args&, Name name) { return to_json(stores.save(name)); }));
}

}  // namespace quorv
