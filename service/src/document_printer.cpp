#include "document_printer.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <thread>

#include "crypto.hpp"
#include "memory_watch.hpp"

namespace quorv::service {
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A page is opened afresh after this many documents, so nothing builds up in it for long.
constexpr int kMaxUsesPerTab = 50;
// The browser with all its processes may hold this much while documents are made in it.
constexpr std::size_t kBrowserMemoryBound = std::size_t{2560} << 20;
// Opening a print page (and starting the browser for it) may take this long, whatever the job's
// own time.
constexpr std::chrono::milliseconds kPageStartTime{30'000};
constexpr double kMillimetresPerInch = 25.4;
constexpr double kA4WidthMm = 210;
constexpr double kA4HeightMm = 297;
// The picture's column (the print page's own width for pictures), in CSS pixels.
constexpr int kPictureWidth = 860;
// Pictures are drawn at twice their size while they stay below this many pixels; longer
// documents get a smaller scale (never below one), so a very long answer stays one picture
// without taking seconds to encode.
constexpr double kSharpPixelBudget = 1720.0 * 12000.0;
// A picture holds at most this many pixels (its column 860 pixels wide, at least 60,000 tall):
// the browser keeps the whole bitmap, and a few times over, while it captures and encodes it.
constexpr double kMaxPicturePixels = 860.0 * 60000.0;

// Waits until the print page's script has run (the module loads after the document).
constexpr const char* kReadyCheck = R"JS(new Promise((resolve, reject) => {
  const started = Date.now();
  const check = () => {
    if (window.quorvixPrint) resolve(true);
    else if (Date.now() - started > 20000) reject(new Error('the print page did not start'));
    else setTimeout(check, 10);
  };
  check();
}))JS";

std::string decoded(const json& result) {
  std::vector<std::uint8_t> bytes;
  if (!result.is_object() || !result.contains("data") || !result["data"].is_string() ||
      !base64_decode(result["data"].get_ref<const std::string&>(), bytes)) {
    return {};
  }
  return std::string(bytes.begin(), bytes.end());
}

// Runs an expression of the print page that answers with a promise; the value or the failure.
DevToolsReply evaluate(const BrowserTab& tab, const std::string& expression,
                       Clock::time_point deadline) {
  auto reply =
      tab.call("Runtime.evaluate",
               {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
               time_left(deadline));
  if (const auto error = evaluation_error(reply); !error.empty()) return {false, {}, error};
  reply.result =
      reply.result.contains("result") ? reply.result["result"].value("value", json()) : json();
  return reply;
}

PrintedFile failed(std::string why, PrintFailure failure = PrintFailure::content) {
  return {false, {}, std::move(why), failure};
}

// A step of the job that failed: out of time, a crashed page (as when it runs out of memory) or
// the page's own refusal.
PrintedFile step_failed(const std::string& step, const std::string& error) {
  const bool too_much = error == "timeout" || error == "page gone";
  return failed(step + ": " + error, too_much ? PrintFailure::too_complex : PrintFailure::content);
}

constexpr const char* kWarmUpDocument =
    "# 标题 **Title**\n\n中文与 English 混排，公式 $E = mc^2$。\n\n"
    "| 列 | 值 |\n|---|---:|\n| 甲 | 1,234.5 |\n\n```python\nprint('ready')\n```\n";

// What getting ready at start may take; a service stopped meanwhile waits for it at most this long.
constexpr std::chrono::seconds kWarmUpTime{20};

}  // namespace

DocumentPrinter::DocumentPrinter(HeadlessBrowser& browser, const std::filesystem::path& page_dir,
                                 std::chrono::milliseconds job_timeout, PrintFonts* fonts)
    : browser_(browser), fonts_(fonts), job_timeout_(job_timeout) {
  std::string error;
  if (auto bundle = PrintPageBundle::load(page_dir, error)) {
    bundle_ = std::make_shared<const PrintPageBundle>(std::move(*bundle));
  } else {
    unavailable_ = error;
    std::cerr << "[print] PDF and picture output are off: " << error << "\n";
  }
}

DocumentPrinter::~DocumentPrinter() {
  if (warm_up_.joinable()) warm_up_.join();
  std::lock_guard lock(idle_mutex_);
  for (auto& idle : idle_) idle.tab.close();
}

void DocumentPrinter::warm_up() {
  if (!unavailable_.empty() || warm_up_.joinable()) return;
  warm_up_ = std::thread([this] {
    // A browser place like any job's: a document asked for meanwhile uses the other places, and
    // its browser start is the one already under way.
    const auto slot = browser_.enter();
    if (!slot) return;
    std::string error;
    const auto deadline = Clock::now() + kWarmUpTime;
    auto tab = open_tab(deadline, error);
    if (tab) {
      // One small document through the whole page (text in both faces, a formula, highlighted
      // code): its scripts are compiled and its faces loaded before the first real document.
      const json sample = {{"markdown", kWarmUpDocument}, {"target", "pdf"}, {"style", nullptr}};
      const auto rendered =
          evaluate(tab->tab, "quorvixPrint.render(" + sample.dump() + ")", deadline);
      if (!rendered.ok) error = "rendering failed: " + rendered.error;
      if (!rendered.ok) tab.reset();
    }
    if (!tab) {
      std::cerr << "[print] getting ready at start failed (the first document will try again): "
                << error << "\n";
      return;
    }
    std::lock_guard lock(idle_mutex_);
    idle_.push_back(std::move(*tab));
  });
}

std::optional<DocumentPrinter::PrintTab> DocumentPrinter::open_tab(Clock::time_point deadline,
                                                                   std::string& error) {
  // The lean faces are made (the first time only) while the browser starts; the page loads its
  // fonts once, so it waits for them rather than keep the slow system faces for its 50 documents.
  if (fonts_ != nullptr) fonts_->prepare();
  auto browser = browser_.connection(error);
  if (!browser) return std::nullopt;
  if (fonts_ != nullptr && !fonts_->wait(deadline)) {
    std::cerr << "[print] the lean faces are not ready; this page uses the system faces\n";
  }
  auto tab = BrowserTab::open(browser, false, error);
  if (!tab) return std::nullopt;
  // Every request of the print page is answered from the bundle or the lean faces; anything else
  // is refused.
  DevToolsConnection* connection = browser.get();
  const std::string session = tab->session();
  tab->on_events([connection, session, bundle = bundle_, fonts = fonts_](const std::string& method,
                                                                         const json& params) {
    if (method != "Fetch.requestPaused") return;
    const std::string id = params.value("requestId", "");
    const std::string url = params.contains("request") ? params["request"].value("url", "") : "";
    const bool font = PrintFonts::is_font_url(url);
    std::optional<PrintPageBundle::File> lean_face;
    if (font && fonts != nullptr) lean_face = fonts->find(url);
    const auto* file = font ? (lean_face ? &*lean_face : nullptr) : bundle->find(url);
    if (font && file == nullptr) {
      // No lean face (turned off or not made): the page's font stack goes on to the system face.
      connection->post("Fetch.fulfillRequest", {{"requestId", id}, {"responseCode", 404}}, session);
    } else if (file != nullptr) {
      connection->post(
          "Fetch.fulfillRequest",
          {{"requestId", id},
           {"responseCode", 200},
           {"responseHeaders", json::array({{{"name", "Content-Type"}, {"value", file->mime}}})},
           {"body", file->base64}},
          session);
    } else {
      std::cerr << "[print] refused a request of the print page: " << url.substr(0, 200) << "\n";
      connection->post("Fetch.failRequest", {{"requestId", id}, {"errorReason", "BlockedByClient"}},
                       session);
    }
  });
  PrintTab print_tab{std::move(*tab), 0};
  auto fail = [&](const std::string& why) {
    error = why;
    print_tab.tab.close();
    return std::nullopt;
  };
  const auto fetch = print_tab.tab.call(
      "Fetch.enable", {{"patterns", json::array({{{"urlPattern", "*"}}})}}, time_left(deadline));
  if (!fetch.ok) return fail("cannot watch the print page's requests: " + fetch.error);
  const auto navigated =
      print_tab.tab.call("Page.navigate", {{"url", bundle_->index_url()}}, time_left(deadline));
  if (!navigated.ok || navigated.result.contains("errorText")) {
    return fail("cannot load the print page: " +
                (navigated.ok ? navigated.result.value("errorText", "") : navigated.error));
  }
  // The blank page's context may still answer the first check while the new one is made.
  std::string last_error;
  while (Clock::now() < deadline) {
    const auto ready = evaluate(print_tab.tab, kReadyCheck, deadline);
    if (ready.ok) return print_tab;
    last_error = ready.error;
    if (!print_tab.tab.browser_alive() || last_error == "timeout" || last_error == "page gone") {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return fail("the print page did not start: " + last_error);
}

std::optional<DocumentPrinter::PrintTab> DocumentPrinter::take_tab(Clock::time_point deadline,
                                                                   std::string& error) {
  {
    std::lock_guard lock(idle_mutex_);
    while (!idle_.empty()) {
      PrintTab tab = std::move(idle_.back());
      idle_.pop_back();
      if (tab.tab.browser_alive()) return tab;
      tab.tab.close();  // its browser died since; the page went with it
    }
  }
  return open_tab(deadline, error);
}

PrintedFile DocumentPrinter::run(const Work& work, Clock::time_point deadline) {
  if (!unavailable_.empty()) return failed(unavailable_, PrintFailure::unavailable);
  const auto slot = browser_.enter(HeadlessBrowser::Job::document, deadline);
  if (!slot) return failed("every browser place stayed busy", PrintFailure::busy);
  std::string error;
  auto tab =
      take_tab(std::min(deadline, Clock::now() + std::max(job_timeout_, kPageStartTime)), error);
  if (!tab) {
    return failed(error,
                  Clock::now() >= deadline ? PrintFailure::too_complex : PrintFailure::unavailable);
  }
  // The job's own time starts once it has a page (a browser start is not counted against it).
  // A document that makes the browser take more memory than it may ends the browser (the next
  // job starts another).
  DevToolsConnection& browser = tab->tab.browser();
  PrintedFile out;
  bool over_memory = false;
  {
    MemoryWatch watch(browser.pid(), kBrowserMemoryBound, [&browser] { browser.kill(); });
    out = work(*tab, std::min(deadline, Clock::now() + job_timeout_));
    over_memory = watch.tripped();
  }
  if (over_memory) {
    std::cerr << "[print] a document took the browser past its memory bound; it starts again\n";
    out = failed("the browser passed its memory bound", PrintFailure::too_complex);
  } else if (!out.ok && !tab->tab.browser_alive()) {
    // A browser that died under the job (killed, crashed) is no fault of the document.
    out.failure = PrintFailure::browser;
  }
  ++tab->uses;
  if (out.ok && tab->uses < kMaxUsesPerTab && tab->tab.browser_alive()) {
    std::lock_guard lock(idle_mutex_);
    idle_.push_back(std::move(*tab));
  } else {
    // A page that failed may be hung or half-way through something: it is not used again.
    tab->tab.close();
  }
  return out;
}

PrintedFile DocumentPrinter::pdf(const std::string& markdown, const json& look,
                                 const PageMargins& margins, const std::string& title) {
  // The column between the margins, in CSS pixels (96 to the inch).
  const double column = (kA4WidthMm - margins.left - margins.right) / kMillimetresPerInch * 96;
  json request = {
      {"markdown", markdown}, {"target", "pdf"}, {"style", look}, {"columnWidth", column}};
  if (!title.empty()) request["title"] = title;
  return run([&](PrintTab& print_tab, Clock::time_point deadline) {
    const auto rendered =
        evaluate(print_tab.tab, "quorvixPrint.render(" + request.dump() + ")", deadline);
    if (!rendered.ok) return step_failed("rendering failed", rendered.error);
    const auto printed = print_tab.tab.call("Page.printToPDF",
                                            {{"paperWidth", kA4WidthMm / kMillimetresPerInch},
                                             {"paperHeight", kA4HeightMm / kMillimetresPerInch},
                                             {"marginTop", margins.top / kMillimetresPerInch},
                                             {"marginBottom", margins.bottom / kMillimetresPerInch},
                                             {"marginLeft", margins.left / kMillimetresPerInch},
                                             {"marginRight", margins.right / kMillimetresPerInch},
                                             {"printBackground", true},
                                             // The page numbers are the print page's own
                                             // (web/print/print.css): a footer template is a
                                             // document of its own that cannot use its fonts.
                                             {"displayHeaderFooter", false},
                                             // Bookmarks from the headings.
                                             {"generateTaggedPDF", true},
                                             {"generateDocumentOutline", true},
                                             {"preferCSSPageSize", false}},
                                            time_left(deadline));
    if (!printed.ok) return step_failed("printing failed", printed.error);
    std::string bytes = decoded(printed.result);
    if (!bytes.starts_with("%PDF")) return failed("the browser gave no PDF");
    return PrintedFile{true, std::move(bytes), {}};
  });
}

PrintedFile DocumentPrinter::png(const std::string& markdown, const json& look) {
  const json request = {{"markdown", markdown}, {"target", "png"}, {"style", look}};
  return run([&](PrintTab& print_tab, Clock::time_point deadline) {
    const auto rendered =
        evaluate(print_tab.tab, "quorvixPrint.render(" + request.dump() + ")", deadline);
    if (!rendered.ok) return step_failed("rendering failed", rendered.error);
    const int width = std::max(kPictureWidth, rendered.result.value("width", kPictureWidth));
    const int height = std::max(1, rendered.result.value("height", 1));
    if (static_cast<double>(width) * height > kMaxPicturePixels) {
      return failed("the picture would be " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels",
                    PrintFailure::too_tall);
    }
    const double scale =
        std::clamp(std::sqrt(kSharpPixelBudget / (2.0 * width * height)) * 2.0, 1.0, 2.0);
    const auto& tab = print_tab.tab;
    tab.call("Emulation.setDeviceMetricsOverride",
             {{"width", width},
              {"height", std::min(height, 4000)},
              {"deviceScaleFactor", scale},
              {"mobile", false}},
             time_left(deadline));
    const auto shot = tab.call(
        "Page.captureScreenshot",
        {{"format", "png"},
         {"captureBeyondViewport", true},
         {"optimizeForSpeed", true},
         {"clip", {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"scale", 1}}}},
        time_left(deadline));
    tab.call("Emulation.clearDeviceMetricsOverride", json::object(), time_left(deadline));
    if (!shot.ok) return step_failed("capturing failed", shot.error);
    std::string bytes = decoded(shot.result);
    if (!bytes.starts_with("\x89PNG")) return failed("the browser gave no PNG");
    return PrintedFile{true, std::move(bytes), {}};
  });
}

PrintedFile DocumentPrinter::diagram(const std::string& source, Clock::time_point deadline) {
  return run(
      [&](PrintTab& print_tab, Clock::time_point job_deadline) {
        const auto drawn = evaluate(
            print_tab.tab, "quorvixPrint.diagram(" + json(source).dump() + ")", job_deadline);
        if (!drawn.ok) return step_failed("drawing failed", drawn.error);
        if (!drawn.result.value("drawn", false)) return failed("the diagram cannot be drawn");
        const int x = drawn.result.value("x", 0);
        const int y = drawn.result.value("y", 0);
        const int width = std::max(1, drawn.result.value("width", 1));
        const int height = std::max(1, drawn.result.value("height", 1));
        const auto& tab = print_tab.tab;
        tab.call("Emulation.setDeviceMetricsOverride",
                 {{"width", std::max(1000, x + width)},
                  {"height", std::min(y + height, 4000)},
                  {"deviceScaleFactor", 2},
                  {"mobile", false}},
                 time_left(job_deadline));
        const auto shot = tab.call(
            "Page.captureScreenshot",
            {{"format", "png"},
             {"captureBeyondViewport", true},
             {"optimizeForSpeed", true},
             {"clip", {{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"scale", 1}}}},
            time_left(job_deadline));
        tab.call("Emulation.clearDeviceMetricsOverride", json::object(), time_left(job_deadline));
        if (!shot.ok) return step_failed("capturing failed", shot.error);
        std::string bytes = decoded(shot.result);
        if (!bytes.starts_with("\x89PNG")) return failed("the browser gave no PNG");
        return PrintedFile{true, std::move(bytes), {}};
      },
      deadline);
}

}  // namespace quorv::service
