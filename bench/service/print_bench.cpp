// PDF and PNG output of a three-page answer with the browser kept running, against starting a
// browser for every document and against drawing with the installed CJK faces instead of their lean
// copies; ten concurrent PDF conversions over HTTP (every answer checked); and the memory of the
// service and of its warm browser.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "clock.hpp"
#include "crypto.hpp"
#include "document_printer.hpp"
#include "headless_browser.hpp"
#include "server.hpp"

namespace fs = std::filesystem;
using namespace quorv::service;
using json = nlohmann::json;

namespace {

// About three printed pages: headings, paragraphs, a list, a table, code, math and one diagram.
std::string three_page_answer() {
  std::string text = "# 2024 年度产品复盘报告\n\n";
  for (int section = 1; section <= 3; ++section) {
    const std::string n = std::to_string(section);
    text += "## 第" + n + "部分：市场与用户\n\n";
    text +=
        "本季度我们在核心市场保持了稳健增长，用户留存率持续提升。以下是本部分的主要观察，涵盖渠道、"
        "产品与运营三个方面，并给出下一阶段的行动建议。\n\n"
        "- 渠道：自然流量占比提升到 **42%**，付费渠道的获客成本下降\n"
        "- 产品：新上线的模板功能使用率超过预期\n  1. 官方模板使用占比 61%\n  2. 自定义模板 39%\n\n"
        "| 指标 | 一季度 | 二季度 | 变化 |\n|---|---|---|---|\n| 新增用户 | 12,400 | 15,800 | "
        "27.4% "
        "|\n| 留存率 | 38.5% | 41.2% | 2.7% |\n| 转换次数 | 86,000 | 112,500 | 30.8% |\n\n"
        "增长率按 \\(g = \\frac{x_t - x_{t-1}}{x_{t-1}}\\) 计算，年化收益为\n\n"
        "\\[\nR = \\left(1 + \\frac{r}{n}\\right)^{nt} - 1\n\\]\n\n"
        "```python\ndef growth(prev, curr):\n    return (curr - prev) / prev\n```\n\n"
        "> 结论：继续加大模板生态投入，同时优化新用户引导流程。\n\n"
        "从用户反馈来看，最受欢迎的功能依次是一键转换、公式支持和表格导出。许多用户希望在转换前能"
        "预览最终效果，并能够保存常用的排版设置。团队将继续改进转换速度与稳定性。\n\n";
  }
  text += "```mermaid\ngraph LR\n  A[复制回答] --> B[预览] --> C[转换]\n```\n";
  return text;
}

struct BenchDir {
  fs::path path = fs::temp_directory_path() / ("quorv-print-bench-" + random_hex(6));
  BenchDir() { fs::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

BrowserSettings settings_in(const BenchDir& dir) {
  BrowserSettings settings;
  settings.work_dir = dir.path / "browser";
  settings.max_jobs = 2;
  return settings;
}

const fs::path kPrintPage = QUORV_PRINT_PAGE_DIR;

// Kilobytes of a /proc/<pid>/status or smaps_rollup field.
double proc_kb(const fs::path& file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1));
  }
  return 0;
}

// The fields of /proc/<pid>/stat after the command name (the state is field 0 here).
std::vector<std::string> stat_fields(const fs::path& process) {
  std::ifstream stat(process / "stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// Calls `visit` with the /proc folder of every process of the browser started by this process:
// the browser leads its own group and its main process is a child of this process.
template <typename Visit>
void for_each_browser_process(Visit visit) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto fields = stat_fields(entry.path());
    if (fields.size() < 3) continue;
    const auto leader = stat_fields(fs::path("/proc") / fields[2]);
    if (leader.size() >= 2 && leader[1] == std::to_string(getpid())) visit(entry.path(), fields);
  }
}

// Proportional memory of every process of the browser.
double browser_pss_mb() {
  double kb = 0;
  for_each_browser_process([&](const fs::path& process, const std::vector<std::string>&) {
    kb += proc_kb(process / "smaps_rollup", "Pss");
  });
  return kb / 1024;
}

// CPU seconds the browser's processes have used (user and system, with their ended children).
double browser_cpu_seconds() {
  double ticks = 0;
  for_each_browser_process([&](const fs::path&, const std::vector<std::string>& fields) {
    if (fields.size() < 15) return;
    for (int i = 11; i <= 14; ++i) ticks += std::stod(fields[static_cast<std::size_t>(i)]);
  });
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The lean faces are made once for the whole run, as a service keeps them in its cache folder.
const BenchDir& font_cache() {
  static const BenchDir dir;
  return dir;
}

PrintFontSettings fonts(bool lean) {
  PrintFontSettings settings;
  settings.lean = lean;
  settings.cache_dir = font_cache().path;
  return settings;
}

// state.range(0): 1 draws with the lean faces, 0 with the installed faces (the earlier way).
void BM_PdfWarmBrowser(benchmark::State& state) {
  init_crypto();
  BenchDir dir;
  HeadlessBrowser browser(settings_in(dir));
  PrintFonts print_fonts(fonts(state.range(0) == 1));
  DocumentPrinter printer(browser, kPrintPage, std::chrono::seconds(60), &print_fonts);
  const std::string answer = three_page_answer();
  if (!printer.pdf(answer, nullptr, PageMargins{20, 20, 20, 20}).ok) {  // starts the browser
    state.SkipWithError("the first PDF failed");
    return;
  }
  std::size_t bytes = 0;
  const double cpu_before = browser_cpu_seconds();
  for (auto _ : state) {
    const auto pdf = printer.pdf(answer, nullptr, PageMargins{20, 20, 20, 20});
    if (!pdf.ok) state.SkipWithError(pdf.error.c_str());
    bytes = pdf.bytes.size();
  }
  // The browser's CPU time per document does not depend on what else the machine is doing.
  state.counters["browser_cpu_s"] =
      benchmark::Counter(browser_cpu_seconds() - cpu_before, benchmark::Counter::kAvgIterations);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
  state.counters["browser_starts"] = browser.launches();
}
BENCHMARK(BM_PdfWarmBrowser)
    ->ArgName("lean_fonts")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

void BM_PngWarmBrowser(benchmark::State& state) {
  init_crypto();
  BenchDir dir;
  HeadlessBrowser browser(settings_in(dir));
  PrintFonts print_fonts(fonts(state.range(0) == 1));
  DocumentPrinter printer(browser, kPrintPage, std::chrono::seconds(60), &print_fonts);
  const std::string answer = three_page_answer();
  if (!printer.png(answer, nullptr).ok) {
    state.SkipWithError("the first picture failed");
    return;
  }
  std::size_t bytes = 0;
  const double cpu_before = browser_cpu_seconds();
  for (auto _ : state) {
    const auto png = printer.png(answer, nullptr);
    if (!png.ok) state.SkipWithError(png.error.c_str());
    bytes = png.bytes.size();
  }
  state.counters["browser_cpu_s"] =
      benchmark::Counter(browser_cpu_seconds() - cpu_before, benchmark::Counter::kAvgIterations);
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PngWarmBrowser)
    ->ArgName("lean_fonts")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

// What every document would cost if a browser were started for it (the lean faces read back from
// the cache, as after a service start).
void BM_PdfColdBrowserPerDocument(benchmark::State& state) {
  init_crypto();
  const std::string answer = three_page_answer();
  for (auto _ : state) {
    BenchDir dir;
    HeadlessBrowser browser(settings_in(dir));
    PrintFonts print_fonts(fonts(true));
    DocumentPrinter printer(browser, kPrintPage, std::chrono::seconds(60), &print_fonts);
    const auto pdf = printer.pdf(answer, nullptr, PageMargins{20, 20, 20, 20});
    if (!pdf.ok) state.SkipWithError(pdf.error.c_str());
  }
}
BENCHMARK(BM_PdfColdBrowserPerDocument)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_Concurrent10PdfConversions(benchmark::State& state) {
  init_crypto();
  BenchDir dir;
  SystemClock clock;
  ServiceOptions options;
  options.data_dir = (dir.path / "data").string();
  options.port = 0;
  options.files_port = 0;
  options.daily_allowance = 1'000'000;
  Service service(options, clock);
  if (const auto error = service.start(); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  httplib::Client client("127.0.0.1", service.port());
  const auto registered = client.Post(
      "/v11/register", R"({"username":"bench1","password":"secret123"})", "application/json");
  if (!registered || registered->status != 200) {
    state.SkipWithError("cannot sign up");
    return;
  }
  const std::string token = json::parse(registered->body)["data"]["access_token"];
  const std::string body = json{{"answer", three_page_answer()}, {"channel", "desktop"}}.dump();
  auto convert = [&] {
    httplib::Client c("127.0.0.1", service.port());
    c.set_read_timeout(180, 0);
    const auto res = c.Post("/v11/convert-to-pdf", {{"Authorization", "Bearer " + token}}, body,
                            "application/json");
    return res && res->status == 200 &&
           json::parse(res->body, nullptr, false).value("success", false);
  };
  if (!convert()) {  // the browser is warm from here on
    state.SkipWithError("the first PDF failed");
    return;
  }
  std::int64_t errors = 0;
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) {
      threads.emplace_back([&] {
        if (!convert()) ++failures;
      });
    }
    for (auto& t : threads) t.join();
    errors += failures;
  }
  state.counters["errors"] = static_cast<double>(errors);
  state.counters["service_rss_mb"] = proc_kb("/proc/self/status", "VmRSS") / 1024;
  state.counters["browser_pss_mb"] = browser_pss_mb();
  if (errors != 0) state.SkipWithError("some conversions failed");
}
BENCHMARK(BM_Concurrent10PdfConversions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
