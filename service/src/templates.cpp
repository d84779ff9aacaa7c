/*
 * Keeps the Word reference documents that conversions take their styling from: one default, the
 * official ones built from official.json, and one per user template. User templates live as rows
 * in the templates table, with their files named by row id under dir_. load_official must run
 * before resolve or look, since both read default_reference_ and official_. Both resolve and look
 * check a null id first, then an official id, then the user's own numeric id; resolve returns a
 * file and look returns a style. save and remove keep rows and files in step, and delete a new row
 * again when its files cannot be made.
 */
#include "templates.hpp"

#include <fstream>
#include <sstream>

#include "crypto.hpp"
#include "read_file.hpp"

namespace quorv::service {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Writes to a sibling file with a random suffix, then renames it over path, so a reader of path
// sees either the old content or the whole new one.
bool write_atomically(const fs::path& path, const std::string& data) {
  const fs::path tmp = path.string() + ".tmp-" + random_hex(4);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// Accepts a JSON integer, an unsigned integer, or a string of 1 to 18 decimal digits. Eighteen
// digits stay below the int64 maximum, so stoll cannot overflow. For example, "0042" gives 42,
// while "-1", "4a" and "" give nothing.
std::optional<std::int64_t> user_template_id(const json& id) {
  if (id.is_number_integer()) return id.get<std::int64_t>();
  if (id.is_number_unsigned()) return static_cast<std::int64_t>(id.get<std::uint64_t>());
  if (id.is_string()) {
    const auto& s = id.get_ref<const std::string&>();
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    return std::stoll(s);
  }
  return std::nullopt;
}

}  // namespace

Templates::Templates(Database& db, const Clock& clock, const ReferenceDocs& docs, fs::path data_dir)
    : db_(db), clock_(clock), docs_(docs), dir_(std::move(data_dir) / "templates") {
  fs::create_directories(dir_);
}

std::string Templates::load_official(const fs::path& official_dir) {
  default_reference_ = dir_ / "default.docx";
  if (auto error = docs_.build(TemplateStyle{}, std::nullopt, default_reference_); !error.empty()) {
    return "default template: " + error;
  }
  const auto text = read_all(official_dir / "official.json");
  if (!text) return "cannot read " + (official_dir / "official.json").string();
  const json list = json::parse(*text, nullptr, false);
  if (!list.is_object() || !list.contains("templates") || !list["templates"].is_array()) {
    return "official.json: expected {\"templates\": [...]}";
  }
  // official_ is cleared before the loop, so an error partway leaves only the entries before the
  // bad one.
  official_.clear();
  for (const auto& item : list["templates"]) {
    std::string error;
    if (!item.is_object() || !item.value("id", json()).is_string() ||
        !item.value("name", json()).is_string()) {
      return "official.json: every template needs a string id and name";
    }
    auto style = style_from_json(item.value("style", json::object()), error);
    if (!style) return "official.json: " + item["id"].get<std::string>() + ": " + error;
    OfficialTemplate t{item["id"], item["name"], item.value("description", ""), *style, {}};
    // The id becomes part of a file name below, so only lower-case letters, digits and hyphens are
    // allowed, and no separator or dot can appear.
    if (t.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos) {
      return "official.json: template ids use a-z, 0-9 and '-': " + t.id;
    }
    t.reference = dir_ / ("official-" + t.id + ".docx");
    if (auto build_error = docs_.build(t.style, std::nullopt, t.reference); !build_error.empty()) {
      return "official template " + t.id + ": " + build_error;
    }
    official_.push_back(std::move(t));
  }
  return {};
}

json Templates::list(std::int64_t user_id) {
  json user = json::array();
  db_.run(
      "SELECT id, title, has_upload, style_json, updated_at FROM templates WHERE user_id = ? "
      "ORDER BY updated_at DESC, id DESC",
      {user_id}, [&](const Row& row) {
        user.push_back({{"id", row.integer(0)},
                        {"title", row.text(1)},
                        {"has_upload", row.integer(2) != 0},
                        {"style", json::parse(row.text(3), nullptr, false)},
                        {"updated_at", row.integer(4)}});
      });
  json official = json::array();
  for (const auto& t : official_) {
    official.push_back({{"id", t.id},
                        {"name", t.name},
                        {"description", t.description},
                        {"style", style_to_json(t.style)}});
  }
  return {{"userTemplates", user}, {"officialTemplates", official}};
}

TemplateChoice Templates::resolve(const json& template_id, std::int64_t user_id) {
  // A null id picks the default reference. Official ids are checked before user ids, so a string
  // equal to an official id never reaches the user lookup.
  if (template_id.is_null()) return {default_reference_, {}};
  if (template_id.is_string()) {
    for (const auto& t : official_) {
      if (t.id == template_id.get_ref<const std::string&>()) return {t.reference, {}};
    }
  }
  // Any other string or number is tried as a user template id. get filters by user_id, so another
  // user's id is refused like a missing one, and the reference file must also exist.
  const auto id = user_template_id(template_id);
  if (id && get(user_id, *id)) {
    const auto path = user_reference(*id);
    if (fs::exists(path)) return {path, {}};
  }
  return {std::nullopt, "所选模板不存在或已被删除，请重新选择模板"};
}

TemplateLook Templates::look(const json& template_id, std::int64_t user_id) {
  // Works like resolve, except that the default has no style and a user template needs only its
  // row, not its file.
  if (template_id.is_null()) return {true, std::nullopt, {}};
  if (template_id.is_string()) {
    for (const auto& t : official_) {
      if (t.id == template_id.get_ref<const std::string&>()) return {true, t.style, {}};
    }
  }
  const auto id = user_template_id(template_id);
  if (id) {
    if (auto user = get(user_id, *id)) return {true, user->style, {}};
  }
  return {false, std::nullopt, "所选模板不存在或已被删除，请重新选择模板"};
}

std::optional<UserTemplate> Templates::get(std::int64_t user_id, std::int64_t id) {
  std::optional<UserTemplate> found;
  db_.run(
      "SELECT id, title, style_json, has_upload, updated_at FROM templates "
      "WHERE id = ? AND user_id = ?",
      {id, user_id}, [&](const Row& row) {
        std::string error;
        // Style JSON that fails to parse or validate falls back to a default TemplateStyle, so the
        // row is still returned.
        auto style = style_from_json(json::parse(row.text(2), nullptr, false), error);
        found = UserTemplate{row.integer(0), row.text(1), style.value_or(TemplateStyle{}),
                             row.integer(3) != 0, row.integer(4)};
      });
  return found;
}

Templates::Saved Templates::save(std::int64_t user_id, const SaveTemplate& request) {
  std::optional<UserTemplate> existing;
  if (request.id) {
    existing = get(user_id, *request.id);
    if (!existing) return {std::nullopt, "模板不存在或无权编辑"};
  }
  if (request.upload) {
    if (auto problem = ReferenceDocs::upload_problem(*request.upload))
      return {std::nullopt, *problem};
  }
  std::lock_guard lock(build_mutex_);
  const auto now = clock_.now();
  const std::string style_json = style_to_json(request.style).dump();
  std::int64_t id = 0;
  if (existing) {
    id = existing->id;
  } else {
    // A new template gets its row first, with has_upload 0, because its id names the files. Each
    // failure below deletes that row again.
    id = db_.run(
                "INSERT INTO templates(user_id, title, style_json, has_upload, created_at, "
                "updated_at) VALUES(?,?,?,0,?,?)",
                {user_id, request.title, style_json, now, now})
             .last_insert_id;
  }
  // The upload the reference is built from: a new one, else the one kept from before.
  std::optional<std::string> upload = request.upload;
  // An edit with no new upload keeps the earlier one unless drop_upload is set. If the kept file
  // cannot be read, the template is rebuilt and stored without an upload.
  if (!upload && existing && existing->has_upload && !request.drop_upload) {
    upload = read_all(user_upload(id));
  }
  // The reference is built under a ".new" name and renamed into place only after the upload is
  // stored, so a failed build leaves the previous reference as it was.
  const fs::path staged = user_reference(id).string() + ".new";
  if (auto error = docs_.build(request.style, upload, staged); !error.empty()) {
    std::error_code ec;
    fs::remove(staged, ec);
    if (!existing) db_.run("DELETE FROM templates WHERE id = ?", {id});
    // Build messages that begin with 请 reach the user unchanged; any other detail is replaced by a
    // general message.
    return {std::nullopt, error.starts_with("请") ? error : "模板生成失败，请检查上传的文档"};
  }
  if (request.upload && !write_atomically(user_upload(id), *request.upload)) {
    if (!existing) db_.run("DELETE FROM templates WHERE id = ?", {id});
    return {std::nullopt, "模板保存失败，请稍后重试"};
  }
  std::error_code ec;
  fs::rename(staged, user_reference(id), ec);
  if (ec) {
    if (!existing) db_.run("DELETE FROM templates WHERE id = ?", {id});
    return {std::nullopt, "模板保存失败，请稍后重试"};
  }
  // When no upload is left, whether dropped or unreadable, the old upload file is removed so that
  // the has_upload 0 written below matches the disk.
  if (!upload) fs::remove(user_upload(id), ec);
  db_.run(
      "UPDATE templates SET title = ?, style_json = ?, has_upload = ?, updated_at = ? "
      "WHERE id = ? AND user_id = ?",
      {request.title, style_json, std::int64_t{upload ? 1 : 0}, now, id, user_id});
  return {id, {}};
}

bool Templates::remove(std::int64_t user_id, std::int64_t id) {
  // Files are removed only when a row owned by this user was deleted, so another user's id never
  // touches any file.
  const bool deleted =
      db_.run("DELETE FROM templates WHERE id = ? AND user_id = ?", {id, user_id}).changes > 0;
  if (deleted) {
    std::error_code ec;
    fs::remove(user_reference(id), ec);
    fs::remove(user_upload(id), ec);
  }
  return deleted;
}

fs::path Templates::user_reference(std::int64_t id) const {
  return dir_ / ("user-" + std::to_string(id) + ".docx");
}

fs::path Templates::user_upload(std::int64_t id) const {
  return dir_ / ("user-" + std::to_string(id) + "-upload.docx");
}

}  // namespace quorv::service
