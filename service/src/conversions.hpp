#pragma once
// Runs a conversion for a user: allowance, template, converter, produced file and its record.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "clock.hpp"
#include "database.hpp"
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
};

struct ConvertOutcome {
  bool ok = false;
  std::string url;
  std::string message;
  std::optional<int> code;
};

inline constexpr int kQuotaExhaustedCode = 4003;

class Conversions {
 public:
  Conversions(Database& db, const Clock& clock, FileStore& files, Templates& templates,
              WordConverter& word, std::int64_t daily_allowance)
      : db_(db),
        clock_(clock),
        files_(files),
        templates_(templates),
        word_(word),
        allowance_(daily_allowance) {}

  ConvertOutcome convert(const ConvertInput& input);

  // One page of the user's records, newest first.
  nlohmann::json records(std::int64_t user_id, std::int64_t page, std::int64_t page_size);
  std::int64_t converted_count(std::int64_t user_id);

 private:
  std::string today() const;
  // Takes one unit of today's allowance for a conversion that is about to run.
  bool reserve(std::int64_t user_id, const std::string& day);
  void release(std::int64_t user_id);

  Database& db_;
  const Clock& clock_;
  FileStore& files_;
  Templates& templates_;
  WordConverter& word_;
  std::int64_t allowance_;
  std::mutex quota_mutex_;
  std::map<std::int64_t, std::int64_t> in_flight_;
};

}  // namespace quorv::service
