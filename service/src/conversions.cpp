#include "conversions.hpp"

#include <ctime>
#include <fstream>
#include <iostream>

#include "excel_converter.hpp"
#include "markdown_cleanup.hpp"

namespace quorv::service {
using json = nlohmann::json;

namespace {

struct FormatInfo {
  const char* key;
  const char* label;
  const char* extension;
  const char* mime;
};

constexpr FormatInfo kFormats[] = {
    {"word", "Word", "docx",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"pdf", "PDF", "pdf", "application/pdf"},
    {"image", "图片", "png", "image/png"},
    {"excel", "Excel", "xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"md", "Markdown", "md", "text/markdown; charset=utf-8"},
};

const FormatInfo* format_info(const std::string& key) {
  for (const auto& f : kFormats) {
    if (key == f.key) return &f;
  }
  return nullptr;
}

std::string local_time(std::int64_t seconds, const char* pattern) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, pattern, &tm);
  return buffer;
}

}  // namespace

std::string Conversions::today() const { return local_time(clock_.now(), "%Y-%m-%d"); }

bool Conversions::reserve(std::int64_t user_id, const std::string& day) {
  std::lock_guard lock(quota_mutex_);
  std::int64_t used = 0;
  db_.run("SELECT COUNT(*) FROM conversions WHERE user_id = ? AND day = ?", {user_id, day},
          [&](const Row& row) { used = row.integer(0); });
  if (used + in_flight_[user_id] >= allowance_) return false;
  ++in_flight_[user_id];
  return true;
}

void Conversions::release(std::int64_t user_id) {
  std::lock_guard lock(quota_mutex_);
  if (--in_flight_[user_id] <= 0) in_flight_.erase(user_id);
}

ConvertOutcome Conversions::convert(const ConvertInput& input) {
  const FormatInfo* format = format_info(input.format);
  if (format == nullptr) return {false, {}, "不支持的转换格式", std::nullopt};
  if (input.format == "pdf" || input.format == "image") {
    return {false,
            {},
            std::string(format->label) + " 转换暂未开放，请先选择 Word、Excel 或 Markdown 格式",
            std::nullopt};
  }
  std::string_view blank_check = input.answer;
  if (blank_check.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return {false, {}, "转换内容为空，请先复制或输入要转换的内容", std::nullopt};
  }

  std::optional<std::filesystem::path> reference;
  if (input.format == "word") {
    auto choice = templates_.resolve(input.template_id, input.user_id);
    if (!choice.reference) return {false, {}, choice.message, std::nullopt};
    reference = choice.reference;
  }

  const std::string day = today();
  if (!reserve(input.user_id, day)) {
    return {false,
            {},
            "今日转换次数已用完（每日 " + std::to_string(allowance_) + " 次），请明天再试",
            kQuotaExhaustedCode};
  }
  struct Release {
    Conversions* self;
    std::int64_t user;
    ~Release() { self->release(user); }
  } release_guard{this, input.user_id};

  const std::string cleaned = clean_markdown(input.answer);
  const std::string title = title_from_markdown(cleaned, "Quorvix文档");
  const FileSlot slot = files_.reserve(title + "." + format->extension);

  std::string failure;
  if (input.format == "word") {
    failure = word_.convert(cleaned, *reference, slot.path);
    if (!failure.empty()) {
      std::cerr << "[convert] Word conversion failed: " << failure << "\n";
      files_.discard(slot);
      return {false, {}, "文档生成失败，请稍后重试", std::nullopt};
    }
  } else if (input.format == "excel") {
    const auto result = write_workbook(cleaned, slot.path);
    if (!result.ok) {
      files_.discard(slot);
      if (result.user_error) return {false, {}, result.message, std::nullopt};
      std::cerr << "[convert] Excel conversion failed: " << result.message << "\n";
      return {false, {}, "表格生成失败，请稍后重试", std::nullopt};
    }
  } else {
    std::ofstream out(slot.path, std::ios::binary | std::ios::trunc);
    out.write(cleaned.data(), static_cast<std::streamsize>(cleaned.size()));
    out.close();
    if (!out) {
      files_.discard(slot);
      return {false, {}, "文件保存失败，请稍后重试", std::nullopt};
    }
  }

  files_.commit(slot, format->mime, input.user_id);
  db_.run(
      "INSERT INTO conversions(user_id, display_name, channel, format, file_token, day, "
      "created_at) VALUES(?,?,?,?,?,?,?)",
      {input.user_id, title, input.channel, input.format, slot.token, day, clock_.now()});
  return {true, files_.url(slot.token, slot.name), {}, std::nullopt};
}

json Conversions::records(std::int64_t user_id, std::int64_t page, std::int64_t page_size) {
  json list = json::array();
  std::int64_t total = 0;
  db_.run("SELECT COUNT(*) FROM conversions WHERE user_id = ?", {user_id},
          [&](const Row& row) { total = row.integer(0); });
  db_.run(
      "SELECT c.id, c.display_name, c.channel, c.format, c.created_at, f.token, f.name "
      "FROM conversions c JOIN files f ON f.token = c.file_token "
      "WHERE c.user_id = ? ORDER BY c.id DESC LIMIT ? OFFSET ?",
      {user_id, page_size, (page - 1) * page_size}, [&](const Row& row) {
        const FormatInfo* f = format_info(row.text(3));
        list.push_back({{"id", row.integer(0)},
                        {"display_name", row.text(1)},
                        {"channel", row.text(2)},
                        {"convert_type", f ? f->label : row.text(3)},
                        {"format", row.text(3)},
                        {"convert_time", local_time(row.integer(4), "%Y-%m-%d %H:%M")},
                        {"remote_file_name", files_.url(row.text(5), row.text(6))}});
      });
  return {{"list", list}, {"total", total}, {"page", page}, {"page_size", page_size}};
}

std::int64_t Conversions::converted_count(std::int64_t user_id) {
  std::int64_t count = 0;
  db_.run("SELECT COUNT(*) FROM conversions WHERE user_id = ?", {user_id},
          [&](const Row& row) { count = row.integer(0); });
  return count;
}

}  // namespace quorv::service
