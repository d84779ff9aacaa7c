#pragma once
// Markdown to Word through pandoc, after a reference document.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorv::service {

// What one converter run may use.
struct ConverterLimits {
  std::chrono::milliseconds timeout{60'000};
  std::size_t memory_bytes = 768u << 20;
};

enum class ConverterStatus {
  done,
  failed,       // the converter broke: the reason is for the log
  too_complex,  // it ran into its time or memory limit
  stopped,      // the caller gave up (the client left, the service stops)
};

struct ConverterResult {
  ConverterStatus status = ConverterStatus::failed;
  std::string detail;  // for the log
};

class WordConverter {
 public:
  // Writes the image and text filters into `work_dir`.
  WordConverter(std::string pandoc, ConverterLimits limits, const std::filesystem::path& work_dir);

  // Writes `out`. `should_stop` is asked while pandoc runs. `time_left`, when given, is what
  // remains of the conversion's time (work done before pandoc used the rest).
  ConverterResult run(const std::string& cleaned_markdown, const std::filesystem::path& reference,
                      const std::filesystem::path& out,
                      const std::function<bool()>& should_stop = {},
                      std::optional<std::chrono::milliseconds> time_left = std::nullopt) const;

  const ConverterLimits& limits() const { return limits_; }

 private:
  std::string pandoc_;
  ConverterLimits limits_;
  std::filesystem::path filter_;
  std::filesystem::path text_filter_;
};

// The reader: GitHub Markdown with dollar math, and every line break of the answer kept. Bare
// addresses are linked by the text filter instead of the reader (see word_text_filter.cpp).
inline constexpr const char* kWordReader =
    "gfm-autolink_bare_uris+tex_math_dollars+hard_line_breaks";

}  // namespace quorv::service
