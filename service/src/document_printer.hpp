#pragma once
// PDF and PNG output of an answer, and Mermaid drawings for Word documents: the print page renders
// the Markdown exactly as the program's preview does, and the headless browser prints it (A4, page
// numbers in the footer) or captures it as one picture as tall as the document. Pages with the
// print page loaded are kept open between jobs, so a job costs the rendering only.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless_browser.hpp"
#include "page_margins.hpp"
#include "print_fonts.hpp"
#include "print_page_bundle.hpp"

namespace quorv::service {

// Why a document could not be printed, for the user's message and the allowance.
enum class PrintFailure {
  none,
  busy,         // no browser place came free in time: nothing ran
  unavailable,  // the browser or the print page could not start: nothing ran
  browser,      // the browser died under the job: trying again may work
  too_complex,  // the document ran out of its time (or its page crashed): it is too much
  content,      // the page could not lay the document out or print it
  too_tall,     // a picture of the document would have more pixels than one picture may
};

struct PrintedFile {
  bool ok = false;
  std::string bytes;
  std::string error;  // for the log
  PrintFailure failure = PrintFailure::none;
};

class DocumentPrinter {
 public:
  // `fonts`: the lean faces the print page draws CJK text with; without them (null) the page
  // draws with the system faces.
  DocumentPrinter(HeadlessBrowser& browser, const std::filesystem::path& page_dir,
                  std::chrono::milliseconds job_timeout, PrintFonts* fonts = nullptr);
  ~DocumentPrinter();
  DocumentPrinter(const DocumentPrinter&) = delete;
  DocumentPrinter& operator=(const DocumentPrinter&) = delete;

  // Starts the browser, makes the lean faces and opens a print page in the background, so that
  // the first document after the service starts costs what a later one does.
  void warm_up();

  // Why nothing can be printed (the print page was not built), or empty.
  const std::string& unavailable() const { return unavailable_; }

  // `look`: a template's style (its fonts and colours carry over), or null for the preview's look.
  // `title` is the PDF's title property (the page's first heading when empty).
  PrintedFile pdf(const std::string& markdown, const nlohmann::json& look,
                  const PageMargins& margins, const std::string& title = {});
  PrintedFile png(const std::string& markdown, const nlohmann::json& look);
  // One Mermaid diagram as a picture at twice its size; not ok when it cannot be drawn by
  // `deadline` (which also bounds the wait for a browser place).
  PrintedFile diagram(const std::string& source, std::chrono::steady_clock::time_point deadline);

 private:
  struct PrintTab {
    BrowserTab tab;
    int uses = 0;
  };
  using Work = std::function<PrintedFile(PrintTab&, std::chrono::steady_clock::time_point)>;

  // `deadline`: the latest end of the job, its wait for a place and a page included.
  PrintedFile run(const Work& work, std::chrono::steady_clock::time_point deadline =
                                        std::chrono::steady_clock::time_point::max());
  std::optional<PrintTab> take_tab(std::chrono::steady_clock::time_point deadline,
                                   std::string& error);
  std::optional<PrintTab> open_tab(std::chrono::steady_clock::time_point deadline,
                                   std::string& error);

  HeadlessBrowser& browser_;
  PrintFonts* fonts_;
  std::shared_ptr<const PrintPageBundle> bundle_;
  std::string unavailable_;
  std::chrono::milliseconds job_timeout_;
  std::mutex idle_mutex_;
  std::vector<PrintTab> idle_;
  std::thread warm_up_;
};

}  // namespace quorv::service
