#include "word_converter.hpp"

#include <fstream>

#include "subprocess.hpp"

namespace quorv::service {
namespace {

// The answer is outside input: an image reference must neither pull a file of this machine into
// the document nor make the service fetch an address. Embedded data images stay; web images
// become links; anything else becomes its description. (pandoc 2.17's --sandbox cannot write
// Word files, and the Word writer fetches images before filters run, so the document is read and
// filtered in a first pass that fetches nothing.)
constexpr const char* kImageFilter = R"LUA(
function Image(img)
  if img.src:sub(1, 5) == "data:" then return nil end
  if img.src:match("^https?://") then return pandoc.Link(img.caption, img.src) end
  return img.caption
end
)LUA";

}  // namespace

WordConverter::WordConverter(std::string pandoc, int workers, const std::filesystem::path& work_dir)
    : pandoc_(std::move(pandoc)), filter_(work_dir / "safe-images.lua"), slots_(workers) {
  std::filesystem::create_directories(work_dir);
  std::ofstream(filter_, std::ios::trunc) << kImageFilter;
}

std::string WordConverter::convert(const std::string& cleaned_markdown,
                                   const std::filesystem::path& reference,
                                   const std::filesystem::path& out) {
  slots_.acquire();
  struct Slot {
    std::counting_semaphore<64>& s;
    ~Slot() { s.release(); }
  } slot{slots_};

  // Without "![" no image can arise (raw HTML images are dropped by the Word writer), so one
  // pass is enough; only answers with image syntax take the filtering first pass.
  if (cleaned_markdown.find("![") == std::string::npos) {
    const auto once = run_process({pandoc_, "-f", kWordReader, "-t", "docx",
                                   "--reference-doc=" + reference.string(), "-o", out.string()},
                                  cleaned_markdown, std::chrono::seconds(60));
    if (!once.started) return once.spawn_error;
    if (once.timed_out) return "pandoc took longer than 60 s";
    if (once.exit_code != 0) return "pandoc failed: " + once.err;
    return {};
  }

  const auto read =
      run_process({pandoc_, "-f", kWordReader, "-t", "json", "--lua-filter=" + filter_.string()},
                  cleaned_markdown, std::chrono::seconds(60));
  if (!read.started) return read.spawn_error;
  if (read.timed_out) return "pandoc took longer than 60 s to read";
  if (read.exit_code != 0) return "pandoc could not read the answer: " + read.err;

  const auto write = run_process({pandoc_, "-f", "json", "-t", "docx",
                                  "--reference-doc=" + reference.string(), "-o", out.string()},
                                 read.out, std::chrono::seconds(60));
  if (!write.started) return write.spawn_error;
  if (write.timed_out) return "pandoc took longer than 60 s to write";
  if (write.exit_code != 0) return "pandoc could not write the document: " + write.err;
  return {};
}

}  // namespace quorv::service
