#include "word_converter.hpp"

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

#include "subprocess.hpp"
#include "word_text_filter.hpp"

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

WordConverter::WordConverter(std::string pandoc, ConverterLimits limits,
                             const std::filesystem::path& work_dir)
    : pandoc_(std::move(pandoc)),
      limits_(limits),
      filter_(work_dir / "safe-images.lua"),
      text_filter_(work_dir / "word-text.lua") {
  std::filesystem::create_directories(work_dir);
  std::ofstream(filter_, std::ios::trunc) << kImageFilter;
  std::ofstream(text_filter_, std::ios::trunc) << kWordTextFilter;
}

ConverterResult WordConverter::run(const std::string& cleaned_markdown,
                                   const std::filesystem::path& reference,
                                   const std::filesystem::path& out,
                                   const std::function<bool()>& should_stop,
                                   std::optional<std::chrono::milliseconds> time_left) const {
  // Both passes share one time limit.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::max(std::chrono::milliseconds(1),
                                 std::min(limits_.timeout, time_left.value_or(limits_.timeout)));
  auto run = [&](const std::vector<std::string>& argv, std::string_view input,
                 const char* what) -> std::pair<ConverterResult, std::string> {
    ProcessLimits process;
    process.timeout = std::max(std::chrono::milliseconds(1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now()));
    process.memory_bytes = limits_.memory_bytes;
    process.should_stop = should_stop;
    auto result = run_process(argv, input, process);
    if (!result.started) return {{ConverterStatus::failed, result.spawn_error}, {}};
    if (result.stopped) return {{ConverterStatus::stopped, "the caller gave up"}, {}};
    if (result.hit_limit(process)) {
      return {{ConverterStatus::too_complex,
               std::string("pandoc ran into its limits while it ") + what + ": " +
                   (result.timed_out ? "time" : "memory") + " " + result.err},
              {}};
    }
    if (result.exit_code != 0) {
      return {{ConverterStatus::failed,
               std::string("pandoc failed while it ") + what + ": " + result.err},
              {}};
    }
    return {{ConverterStatus::done, {}}, std::move(result.out)};
  };

  // Without "![" no image can arise (raw HTML images are dropped by the Word writer), so one
  // pass is enough; only answers with image syntax take the filtering first pass.
  if (cleaned_markdown.find("![") == std::string::npos) {
    return run({pandoc_, "-f", kWordReader, "--lua-filter=" + text_filter_.string(), "-t", "docx",
                "--reference-doc=" + reference.string(), "-o", out.string()},
               cleaned_markdown, "converted the answer")
        .first;
  }
  auto [read, ast] =
      run({pandoc_, "-f", kWordReader, "-t", "json", "--lua-filter=" + filter_.string(),
           "--lua-filter=" + text_filter_.string()},
          cleaned_markdown, "read the answer");
  if (read.status != ConverterStatus::done) return read;
  return run({pandoc_, "-f", "json", "-t", "docx", "--reference-doc=" + reference.string(), "-o",
              out.string()},
             ast, "wrote the document")
      .first;
}

}  // namespace quorv::service
