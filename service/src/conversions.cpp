/*
 * Carries one conversion through its checks and its work. It checks the format and that the text
 * is not blank, then a template (Word), a print look (PDF, image) or the table size (Excel). It
 * then takes one unit of today's allowance, a converter worker for every format but Markdown, and
 * a file slot for the output. On success the slot is committed and a conversions row is written. A
 * converter that ran and failed writes a failed_conversions row, which `reserve` counts like a
 * success. Scope guards give back the reservation and the worker on every return. Records are also
 * listed page by page and counted.
 */
#include "conversions.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>

#include "document_title.hpp"
#include "docx_finish.hpp"
#include "excel_converter.hpp"
#include "markdown_cleanup.hpp"
#include "word_markdown.hpp"

namespace quorv::service {
using json = nlohmann::json;

namespace {

// One row per format: the key that requests use, the label shown in records and logs, the file
// extension, and the MIME type the stored file is committed with.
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

// Returns nullptr for an unknown key: `convert` refuses it, and `records` shows the raw key
// instead of a label.
const FormatInfo* format_info(const std::string& key) {
  for (const auto& f : kFormats) {
    if (key == f.key) return &f;
  }
  return nullptr;
}

// Used both when the cleaned text yields no title and as the fallback name for `safe_file_name`.
constexpr const char* kUntitled = "Quorvix文档";

// The answer to a conversion that did not get a converter worker.
ConvertOutcome refused_slot(ConversionSlots::Refusal refusal, bool service_stopping) {
  // busy and waited_too_long share one message; stopped falls through to the end, which tells a
  // stopping service apart from a client that left.
  switch (refusal) {
    case ConversionSlots::Refusal::too_many:
      return {false, {}, "您同时提交的转换过多，请等待之前的转换完成后再试", std::nullopt};
    case ConversionSlots::Refusal::busy:
    case ConversionSlots::Refusal::waited_too_long:
      return {false, {}, "当前转换繁忙，请稍后重试", std::nullopt};
    case ConversionSlots::Refusal::stopped:
      break;
  }
  return {false, {}, service_stopping ? "服务正在停止，请稍后重试" : "转换已取消", std::nullopt};
}

// Tells the user what Excel's limits cut, when anything was.
std::string cuts_message(const std::vector<std::string>& cuts) {
  // Example: the cuts {"A", "B", "C"} give the text naming the cuts sheet, then "A", then "等 3 处".
  if (cuts.empty()) return {};
  std::string text = "转换成功，但部分内容超出 Excel 的限制已截断（详见“" +
                     std::string(kCutsSheetName) + "”工作表）：" + cuts.front();
  if (cuts.size() > 1) text += "等 " + std::to_string(cuts.size()) + " 处";
  return text;
}

// Formats in the server's local time zone, using the thread-safe localtime_r.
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

// Today's use is the success rows plus the failure rows, plus this user's conversions that were
// reserved but have not finished. The mutex covers both the count and the increment, so two
// requests cannot both take the last unit. Example: with an allowance of 10, 8 rows and 1 in
// flight, 9 < 10 is allowed and in-flight becomes 2; the next request sees 8 + 2 = 10 and is
// refused.
bool Conversions::reserve(std::int64_t user_id, const std::string& day) {
  std::lock_guard lock(quota_mutex_);
  std::int64_t used = 0;
  db_.run(
      "SELECT (SELECT COUNT(*) FROM conversions WHERE user_id = ?1 AND day = ?2) + "
      "(SELECT COUNT(*) FROM failed_conversions WHERE user_id = ?1 AND day = ?2)",
      {user_id, day}, [&](const Row& row) { used = row.integer(0); });
  if (used + in_flight_[user_id] >= allowance_) return false;
  ++in_flight_[user_id];
  return true;
}

void Conversions::release(std::int64_t user_id) {
  std::lock_guard lock(quota_mutex_);
  // Entries are erased at zero, so the map holds only users with conversions under way.
  if (--in_flight_[user_id] <= 0) in_flight_.erase(user_id);
}

void Conversions::record_failure(const ConvertInput& input, const std::string& day,
                                 const char* reason) {
  db_.run(
      "INSERT INTO failed_conversions(user_id, format, reason, day, created_at) "
      "VALUES(?,?,?,?,?)",
      {input.user_id, input.format, std::string(reason), day, clock_.now()});
}

ConvertOutcome Conversions::convert(const ConvertInput& input) {
  const FormatInfo* format = format_info(input.format);
  if (format == nullptr) return {false, {}, "不支持的转换格式", std::nullopt};
  // Text of spaces, tabs and line breaks only is refused before any template, printer or allowance
  // work.
  std::string_view blank_check = input.answer;
  if (blank_check.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return {false, {}, "转换内容为空，请先复制或输入要转换的内容", std::nullopt};
  }

  const bool printed = input.format == "pdf" || input.format == "image";
  std::optional<std::filesystem::path> reference;
  TemplateLook look;
  if (input.format == "word") {
    auto choice = templates_.resolve(input.template_id, input.user_id);
    // When no reference document can be resolved, the templates' own message is the answer.
    if (!choice.reference) return {false, {}, choice.message, std::nullopt};
    reference = choice.reference;
  } else if (printed) {
    // An unavailable printer refuses PDF and image before the allowance is touched.
    if (!printer_.unavailable().empty()) {
      return {false,
              {},
              input.format == "pdf" ? "PDF 转换暂不可用，请先选择其他格式"
                                    : "图片转换暂不可用，请先选择其他格式",
              std::nullopt};
    }
    look = templates_.look(input.template_id, input.user_id);
    if (!look.found) return {false, {}, look.message, std::nullopt};
  } else if (input.format == "excel") {
    // Refused from the text alone, before any work and without using the allowance.
    if (auto problem = table_size_problem(input.answer)) return {false, {}, *problem, std::nullopt};
  }

  // The day is taken once, so the reservation, any failure row and the record all fall on the same
  // day even across midnight.
  const std::string day = today();
  if (!reserve(input.user_id, day)) {
    return {false,
            {},
            "今日转换次数已用完（每日 " + std::to_string(allowance_) + " 次），请明天再试",
            kQuotaExhaustedCode};
  }
  // Releases the in-flight unit on every return after a successful reserve. It runs after the
  // final insert, so a finished conversion is counted by its row before it stops being counted in
  // flight.
  struct Release {
    Conversions* self;
    std::int64_t user;
    ~Release() { self->release(user); }
  } release_guard{this, input.user_id};

  // Work nobody waits for any more stops: the client left, or the service stops.
  const std::function<bool()> should_stop = [this, &input] {
    return stopping_ || (input.client_gone && input.client_gone());
  };
  // Every format but Markdown runs on one of the shared converter workers.
  std::optional<ConversionSlots::Lease> worker;
  if (input.format != "md") {
    auto admission = slots_.acquire(input.user_id, should_stop);
    // Refused for a worker: nothing is recorded, so the allowance stays untouched.
    if (!admission.lease) return refused_slot(admission.refusal, stopping_);
    worker.emplace(std::move(*admission.lease));
  }
  // A converter that ran and failed: the failure uses the allowance, and the user learns when
  // the answer was too much for the converter's limits.
  auto converter_failed = [&](const ConverterResult& run, const char* message) -> ConvertOutcome {
    switch (run.status) {
      case ConverterStatus::stopped:
        return refused_slot(ConversionSlots::Refusal::stopped, stopping_);
      case ConverterStatus::too_complex:
        std::cerr << "[convert] " << format->label << " conversion stopped: " << run.detail << "\n";
        record_failure(input, day, "too_complex");
        return {false, {}, kTooComplexMessage, std::nullopt};
      case ConverterStatus::failed:
      case ConverterStatus::done:
        break;
    }
    std::cerr << "[convert] " << format->label << " conversion failed: " << run.detail << "\n";
    record_failure(input, day, "failed");
    return {false, {}, message, std::nullopt};
  };

  // Word, Excel, Markdown and the title use the cleaned text; PDF and image are given the raw
  // answer.
  const std::string cleaned = clean_markdown(input.answer);
  // One title for the file name, the record and the document's own title property.
  std::string title = document_title(cleaned);
  if (title.empty()) title = kUntitled;
  // Every failure path below discards this slot before returning.
  const FileSlot slot = files_.reserve(safe_file_name(title, kUntitled) + "." + format->extension);

  std::string failure;
  std::string done_message;
  if (input.format == "word") {
    // The diagrams are drawn within the conversion's own time: what they leave is pandoc's.
    const auto started = std::chrono::steady_clock::now();
    // The diagrams and pandoc share one deadline: pandoc is given only what is left. With a 60 s
    // limit and 20 s of diagrams, it gets about 40 s.
    const auto deadline = started + word_.limits().timeout;
    bool out_of_time = false;
    const std::string for_word = prepare_word_markdown(
        cleaned, [&](const std::string& source) -> std::optional<std::string> {
          // Once the time is gone or a stop is asked for, no further diagram is drawn.
          if (out_of_time || should_stop()) return std::nullopt;
          auto picture = printer_.diagram(source, deadline);
          if (std::chrono::steady_clock::now() >= deadline) out_of_time = true;
          if (!picture.ok) return std::nullopt;
          return std::move(picture.bytes);
        });
    // Running out of time while drawing counts as too complex and uses the allowance.
    if (out_of_time) {
      files_.discard(slot);
      return converter_failed(
          {ConverterStatus::too_complex, "the diagrams took the conversion's time"}, "");
    }
    const ConverterResult run = word_.run(for_word, *reference, slot.path, should_stop,
                                          std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now()));
    if (run.status != ConverterStatus::done) {
      files_.discard(slot);
      return converter_failed(run, "文档生成失败，请稍后重试");
    }
    // A failure while finishing the document is logged but not recorded, so it does not use the
    // allowance.
    failure = finish_docx(slot.path, title);
    if (!failure.empty()) {
      std::cerr << "[convert] Word conversion failed: " << failure << "\n";
      files_.discard(slot);
      return {false, {}, "文档生成失败，请稍后重试", std::nullopt};
    }
  } else if (printed) {
    // The print page normalises the text itself, exactly as the preview does.
    const nlohmann::json style = look.style ? style_to_json(*look.style) : nlohmann::json();
    const PrintedFile file =
        input.format == "pdf"
            ? printer_.pdf(input.answer, style,
                           look.style ? look.style->page_margins : PageMargins{20, 20, 20, 20},
                           title)
            : printer_.png(input.answer, style);
    if (file.ok) {
      std::ofstream out(slot.path, std::ios::binary | std::ios::trunc);
      out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
      out.close();
      // Checking the stream after close also catches data that failed to flush.
      if (!out) failure = "cannot write " + slot.path.string();
    } else {
      failure = file.error;
    }
    if (!failure.empty()) {
      files_.discard(slot);
      const bool pdf = input.format == "pdf";
      // busy and unavailable record nothing. too_complex, content and too_tall are recorded with
      // their own messages. none and browser fall through to the general recorded failure.
      switch (file.failure) {
        case PrintFailure::busy:
          // Nothing ran: the allowance is untouched.
          return refused_slot(ConversionSlots::Refusal::busy, stopping_);
        case PrintFailure::unavailable:
          std::cerr << "[convert] " << format->label << " output failed: " << failure << "\n";
          return {false,
                  {},
                  pdf ? "PDF 生成失败，请稍后重试" : "图片生成失败，请稍后重试",
                  std::nullopt};
        case PrintFailure::too_complex:
          return converter_failed({ConverterStatus::too_complex, failure}, "");
        case PrintFailure::content:
          // Trying again cannot help: the user learns that the content is the trouble.
          return converter_failed({ConverterStatus::failed, failure},
                                  pdf ? "内容无法排版为 PDF，请检查其中的公式、图表或表格后再转换"
                                      : "内容无法绘制为图片，请检查其中的公式、图表或表格后再转换");
        case PrintFailure::too_tall:
          return converter_failed({ConverterStatus::failed, failure},
                                  "内容过长，无法生成一张图片，请分段转换或改用 PDF");
        case PrintFailure::none:
        case PrintFailure::browser:
          break;
      }
      return converter_failed({ConverterStatus::failed, failure},
                              pdf ? "PDF 生成失败，请稍后重试" : "图片生成失败，请稍后重试");
    }
  } else if (input.format == "excel") {
    // Excel is written in this process: the same time limit as the Word converter's, checked
    // while it works.
    const auto deadline = std::chrono::steady_clock::now() + word_.limits().timeout;
    auto out_of_time = [&] { return std::chrono::steady_clock::now() >= deadline; };
    const auto result =
        write_workbook(cleaned, slot.path, [&] { return should_stop() || out_of_time(); });
    if (!result.ok) {
      files_.discard(slot);
      if (result.user_error) return {false, {}, result.message, std::nullopt};
      // When the callback stopped the writing, `should_stop` being true now means a stop, which is
      // not recorded; otherwise the deadline cut it off, which counts as too complex. A user error
      // is returned as is and not recorded.
      const ConverterStatus status = !result.stopped ? ConverterStatus::failed
                                     : should_stop() ? ConverterStatus::stopped
                                                     : ConverterStatus::too_complex;
      return converter_failed({status, result.message}, "表格生成失败，请稍后重试");
    }
    // Empty when nothing was cut, in which case the route answers with its default success
    // message.
    done_message = cuts_message(result.cuts);
  } else {
    // Markdown needs no worker: the cleaned text is written as it is.
    std::ofstream out(slot.path, std::ios::binary | std::ios::trunc);
    out.write(cleaned.data(), static_cast<std::streamsize>(cleaned.size()));
    out.close();
    if (!out) {
      files_.discard(slot);
      return {false, {}, "文件保存失败，请稍后重试", std::nullopt};
    }
  }

  // The file is committed under the user before its record is written; the answer links it by
  // token and name.
  files_.commit(slot, format->mime, input.user_id);
  db_.run(
      "INSERT INTO conversions(user_id, display_name, channel, format, file_token, day, "
      "created_at) VALUES(?,?,?,?,?,?,?)",
      {input.user_id, title, input.channel, input.format, slot.token, day, clock_.now()});
  return {true, files_.url(slot.token, slot.name), done_message, std::nullopt};
}

// Pages count from 1: page 3 of size 20 skips 40 rows. The total counts all of the user's records,
// not just this page.
json Conversions::records(std::int64_t user_id, std::int64_t page, std::int64_t page_size) {
  json list = json::array();
  std::int64_t total = 0;
  db_.run("SELECT COUNT(*) FROM conversions WHERE user_id = ?", {user_id},
          [&](const Row& row) { total = row.integer(0); });
  db_.run(
      "SELECT c.id, c.display_name, c.channel, c.format, c.created_at, f.token, f.name, "
      "f.created_at, f.removed_at IS NOT NULL "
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
                        {"remote_file_name", files_.url(row.text(5), row.text(6))},
                        // Produced files expire; the record stays and says so.
                        {"file_expired", row.integer(8) != 0 || files_.expired(row.integer(7))}});
      });
  return {{"list", list}, {"total", total}, {"page", page}, {"page_size", page_size}};
}

// Counts successful conversions only; failure rows are not included.
std::int64_t Conversions::converted_count(std::int64_t user_id) {
  std::int64_t count = 0;
  db_.run("SELECT COUNT(*) FROM conversions WHERE user_id = ?", {user_id},
          [&](const Row& row) { count = row.integer(0); });
  return count;
}

}  // namespace quorv::service
