#pragma once
// Markdown to Word through pandoc, after a reference document.
#include <filesystem>
#include <semaphore>
#include <string>

namespace quorv::service {

class WordConverter {
 public:
  // Writes the image filter into `work_dir`.
  WordConverter(std::string pandoc, int workers, const std::filesystem::path& work_dir);

  // Writes `out`; empty on success, else the reason (for the log, not the user).
  std::string convert(const std::string& cleaned_markdown, const std::filesystem::path& reference,
                      const std::filesystem::path& out);

 private:
  std::string pandoc_;
  std::filesystem::path filter_;
  // pandoc is CPU-bound; more runs than cores only make each slower.
  std::counting_semaphore<64> slots_;
};

// The reader: GitHub Markdown with dollar math, and every line break of the answer kept.
inline constexpr const char* kWordReader = "gfm+tex_math_dollars+hard_line_breaks";

}  // namespace quorv::service
