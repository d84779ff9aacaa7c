#pragma once
// Official templates (shipped with the service) and users' own templates, each kept as a ready
// Word reference document.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clock.hpp"
#include "database.hpp"
#include "reference_docx.hpp"

namespace quorv::service {

struct OfficialTemplate {
  std::string id;
  std::string name;
  std::string description;
  TemplateStyle style;
  std::filesystem::path reference;
};

struct UserTemplate {
  std::int64_t id = 0;
  std::string title;
  TemplateStyle style;
  bool has_upload = false;
  std::int64_t updated_at = 0;
};

struct TemplateChoice {
  std::optional<std::filesystem::path> reference;
  std::string message;  // the refusal when there is no reference
};

// The style a PDF or picture takes its fonts and colours from.
struct TemplateLook {
  bool found = false;
  std::optional<TemplateStyle> style;  // nothing for the default template (the preview's look)
  std::string message;                 // the refusal when not found
};

struct SaveTemplate {
  std::optional<std::int64_t> id;  // editing when set
  std::string title;
  TemplateStyle style;
  std::optional<std::string> upload;  // a new .docx
  bool drop_upload = false;
};

class Templates {
 public:
  Templates(Database& db, const Clock& clock, const ReferenceDocs& docs,
            std::filesystem::path data_dir);

  // Builds the default and the official reference documents from `official_dir`/official.json.
  // Empty on success, else the error.
  std::string load_official(const std::filesystem::path& official_dir);

  const std::filesystem::path& default_reference() const { return default_reference_; }
  const std::vector<OfficialTemplate>& official() const { return official_; }

  nlohmann::json list(std::int64_t user_id);
  // `template_id`: null for the default, an official id, or a user template's id (number or
  // numeric string) that must belong to the user.
  TemplateChoice resolve(const nlohmann::json& template_id, std::int64_t user_id);
  // The same choice as `resolve`, as a style.
  TemplateLook look(const nlohmann::json& template_id, std::int64_t user_id);

  std::optional<UserTemplate> get(std::int64_t user_id, std::int64_t id);
  // The saved template's id, or the refusal.
  struct Saved {
    std::optional<std::int64_t> id;
    std::string message;
  };
  Saved save(std::int64_t user_id, const SaveTemplate& request);
  // Deletes one of the user's own templates; false when it is not theirs or does not exist.
  bool remove(std::int64_t user_id, std::int64_t id);

 private:
  std::filesystem::path user_reference(std::int64_t id) const;
  std::filesystem::path user_upload(std::int64_t id) const;
  Database& db_;
  const Clock& clock_;
  const ReferenceDocs& docs_;
  std::filesystem::path dir_;
  std::filesystem::path default_reference_;
  std::vector<OfficialTemplate> official_;
  std::mutex build_mutex_;  // one rebuild of a user's files at a time
};

}  // namespace quorv::service
