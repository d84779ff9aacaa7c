#pragma once
// Runs a conversion for a user: allowance, template, converter, produced file and its record.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "clock.hpp"
#include "conversion_slots.hpp"
#include "database.hpp"
#include "document_printer.hpp"
#include "file_store.hpp"
#include "templates.hpp"
#include "word_converter.hpp"

namespace quorv::service {

struct ConvertInput {
  std::int64_t user_id = 0;
  std::string format;  // word, pdf, image, excel, md
  std::string answer;
  std::string channel = "desktop";
  nlohmann::json template_id;  // null for the default
  // Asked while the conversion waits and runs: true when nobody waits for it any more.
  std::function<bool()> client_gone;
};

struct ConvertOutcome {
  bool ok = false;
  std::string url;
  std::string message;
  std::optional<int> code;
};

inline constexpr int kQuotaExhaustedCode = 4003;
inline constexpr const char* kTooComplexMessage =
    "内容过于复杂，无法在限定的时间和内存内完成转换，请删减内容或分段转换";

class Conversions {
 public:
  // `printer` makes PDFs and pictures and draws Word's Mermaid diagrams.
  Conversions(Database& db, const Clock& clock, FileStore& files, Templates& templates,
              WordConverter& word, DocumentPrinter& printer, ConversionSlots& slots,
              std::int64_t daily_allowance)
      : db_(db),
        clock_(clock),
        files_(files),
        templates_(templates),
        word_(word),
        printer_(printer),
        slots_(slots),
        allowance_(daily_allowance) {}

  ConvertOutcome convert(const ConvertInput& input);
  // The service stops: conversions that wait or run end now.
  void stop() { stopping_ = true; }

  // One page of the user's records, newest first.
  nlohmann::json records(std::int64_t user_id, std::int64_t page, std::int64_t page_size);
  std::int64_t converted_count(std::int64_t user_id);

 private:
  std::string today() const;
  // Takes one unit of today's allowance for a conversion that is about to run.
  bool reserve(std::int64_t user_id, const std::string& day);
  void release(std::int64_t user_id);
  // A conversion that ran and failed uses the allowance like one that succeeded.
  void record_failure(const ConvertInput& input, const std::string& day, const char* reason);

  Database& db_;
  const Clock& clock_;
  FileStore& files_;
  Templates& templates_;
  WordConverter& word_;
  DocumentPrinter& printer_;
  ConversionSlots& slots_;
  std::atomic<bool> stopping_{false};
  std::int64_t allowance_;
  std::mutex quota_mutex_;
  std::map<std::int64_t, std::int64_t> in_flight_;
};

}  // namespace quorv::service
