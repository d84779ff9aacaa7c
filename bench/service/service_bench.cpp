// Word conversion of a three-page answer, Excel output, and the whole service under 200
// concurrent usage events and 20 concurrent conversions (every answer checked: nothing lost, no
// error answers).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "allocator_tuning.hpp"
#include "clock.hpp"
#include "crypto.hpp"
#include "database.hpp"
#include "excel_converter.hpp"
#include "markdown_cleanup.hpp"
#include "reference_docx.hpp"
#include "server.hpp"
#include "word_converter.hpp"

namespace fs = std::filesystem;
using namespace quorv::service;
using json = nlohmann::json;

namespace {

// About three printed pages: headings, paragraphs with line breaks, lists, a table, code and math.
std::string three_page_answer() {
  // Starts with a level-one title, then appends three sections to it.
  std::string text = "# 2024 年度产品复盘报告\n\n";
  // Only the heading number changes between the three sections. Each section carries every
  // construct the converters handle: a paragraph with a line break inside it, a nested numbered
  // list under bullets, a four-column table, inline and display math, a fenced code block, a quote
  // and a long plain paragraph.
  for (int section = 1; section <= 3; ++section) {
    const std::string n = std::to_string(section);
    text += "## 第" + n + "部分：市场与用户\n\n";
    text +=
        "本季度我们在核心市场保持了稳健增长，用户留存率持续提升。\n以下是本部分的主要观察，"
        "涵盖渠道、产品与运营三个方面，并给出下一阶段的行动建议。\n\n";
    text +=
        "- 渠道：自然流量占比提升到 **42%**，付费渠道的获客成本下降\n- 产品：新上线的模板功能"
        "使用率超过预期\n  1. 官方模板使用占比 61%\n  2. 自定义模板使用占比 39%\n- 运营：社群"
        "活跃度稳定，周活跃用户保持增长\n\n";
    text +=
        "| 指标 | 一季度 | 二季度 | 变化 |\n|---|---|---|---|\n| 新增用户 | 12,400 | 15,800 | "
        "27.4% |\n| 留存率 | 38.5% | 41.2% | 2.7% |\n| 转换次数 | 86,000 | 112,500 | 30.8% |\n\n";
    // The doubled backslashes put \( … \) inline math and a \[ … \] display block into the
    // markdown text itself.
    text +=
        "增长率按 \\(g = \\frac{x_t - x_{t-1}}{x_{t-1}}\\) 计算，年化收益为\n\n\\[\nR = \\left(1 + "
        "\\frac{r}{n}\\right)^{nt} - 1\n\\]\n\n";
    text +=
        "```python\ndef growth(prev, curr):\n    \"\"\"季度环比增长\"\"\"\n    return (curr - "
        "prev) / "
        "prev\n\nprint(f\"{growth(12400, 15800):.1%}\")\n```\n\n";
    text += "> 结论：继续加大模板生态投入，同时优化新用户引导流程。\n\n";
    text +=
        "从用户反馈来看，最受欢迎的功能依次是一键转换、公式支持和表格导出。许多用户提到，他们"
        "希望在转换前能预览最终效果，并能够保存常用的排版设置。我们计划在下个版本中加入这些能力，"
        "并在设置页面中提供更清晰的说明。与此同时，团队将继续改进转换速度与稳定性，确保在大段文本、"
        "复杂表格和长公式的情况下依然能够快速给出结果。\n\n";
  }
  return text;
}

// A fresh directory under the system temp path, named with a random hex suffix so concurrent runs
// do not collide. It is removed with an error_code, so a failed removal cannot throw from the
// destructor.
struct BenchDir {
  fs::path path = fs::temp_directory_path() / ("quorv-service-bench-" + random_hex(6));
  BenchDir() { fs::create_directories(path); }
  ~BenchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_WordConversion3Pages(benchmark::State& state) {
  tune_allocator();  // as quorvix-service does at start
  init_crypto();
  BenchDir dir;
  std::string error;
  // The reference document fixes the styles the converter applies. A non-empty result from build
  // is the error text, and the benchmark is skipped when there is one.
  ReferenceDocs docs(ReferenceDocs::pandoc_default("pandoc", error));
  const auto reference = dir.path / "ref.docx";
  if (!docs.build(TemplateStyle{}, std::nullopt, reference).empty()) {
    state.SkipWithError("cannot build the reference document");
    return;
  }
  WordConverter word("pandoc", ConverterLimits{}, dir.path);
  // The answer is cleaned once, before the loop, so only the Word conversion itself is timed.
  const std::string answer = clean_markdown(three_page_answer());
  for (auto _ : state) {
    const auto run = word.run(answer, reference, dir.path / "out.docx");
    if (run.status != ConverterStatus::done) state.SkipWithError(run.detail.c_str());
  }
  // Reports the size of the cleaned answer, not of the raw one.
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
}
// Timed by wall clock rather than by the benchmark thread's CPU time, and run for at least 3
// seconds.
BENCHMARK(BM_WordConversion3Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// An answer of n bytes in one paragraph full of "\(" that nothing closes: each opener looks for
// its closer, which once rescanned the rest of the paragraph every time (4.4 s at 160 KB). The
// time per byte must stay flat from 20 KB to 2 MB.
void BM_CleanUnmatchedDelimiters(benchmark::State& state) {
  // The pattern opens \( and \[ and never closes them, so every opener in the text is unmatched.
  // The backticks and CJK text are mixed in between the openers.
  std::string answer;
  const auto size = static_cast<std::size_t>(state.range(0));
  while (answer.size() < size) answer += "\\(x \\[y 数据 `a` ";
  // Cut to exactly the requested byte count, so each size in the range is measured at its nominal
  // length.
  answer.resize(size);
  for (auto _ : state) benchmark::DoNotOptimize(clean_markdown(answer));
  // The complexity fit uses the input size, and the bytes-processed counter turns the timing into
  // a throughput figure.
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// A multiplier of 10 from 20,000 to 2,000,000 gives runs at 20,000, 100,000, 1,000,000 and
// 2,000,000 bytes. The oN fit then reports how far the timings stray from linear.
BENCHMARK(BM_CleanUnmatchedDelimiters)
    ->RangeMultiplier(10)
    ->Range(20'000, 2'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_ExcelConversion(benchmark::State& state) {
  tune_allocator();  // as quorvix-service does at start
  BenchDir dir;
  const std::string answer = three_page_answer();
  for (auto _ : state) {
    // The raw answer goes straight to the workbook writer, without the markdown cleanup the Word
    // path uses.
    const auto result = write_workbook(answer, dir.path / "out.xlsx");
    if (!result.ok) state.SkipWithError(result.message.c_str());
  }
}
BENCHMARK(BM_ExcelConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

// A running service with one signed-up user.
struct LiveService {
  BenchDir dir;
  SystemClock clock;
  std::unique_ptr<Service> service;
  std::string token;
  // Any failure, whether the start or the sign-up, leaves `token` empty; the benchmarks check
  // exactly that and skip.
  LiveService() {
    tune_allocator();  // as quorvix-service does at start
    init_crypto();
    ServiceOptions options;
    options.data_dir = (dir.path / "data").string();
    // Port 0 is passed for both listeners, and the clients then read the real port back from
    // service->port().
    options.port = 0;
    options.files_port = 0;
    // A large daily allowance keeps the repeated conversions from being refused for quota.
    options.daily_allowance = 1'000'000;
    service = std::make_unique<Service>(options, clock);
    if (!service->start().empty()) return;
    httplib::Client client("127.0.0.1", service->port());
    const auto res = client.Post("/v11/register", R"({"username":"bench1","password":"secret123"})",
                                 "application/json");
    // Only a 200 answer yields a token, taken from data.access_token in the reply envelope.
    if (res && res->status == 200) token = json::parse(res->body)["data"]["access_token"];
  }
};

// Each iteration fires 200 log posts at once, one thread and one client per post. Afterwards the
// rows that reached the database are compared with the count that was sent.
void BM_Concurrent200LogPosts(benchmark::State& state) {
  LiveService live;
  if (live.token.empty()) {
    state.SkipWithError("service did not start");
    return;
  }
  std::int64_t sent = 0;
  std::int64_t errors = 0;
  for (auto _ : state) {
    // An atomic counter, because all 200 threads increment it concurrently.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 200; ++i) {
      // `i` is captured by value so that each event carries its own session id.
      threads.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", live.service->port());
        const json event{{"event", "desktop_convert"},
                         {"platform", 5},
                         {"user_id", 1},
                         {"session_id", "sess_" + std::to_string(i)},
                         {"properties", {{"format", "word"}}}};
        const auto res = client.Post("/v11/log", event.dump(), "application/json");
        if (!res || res->status != 200) {
          ++failures;
          // Only the thread that sees the counter at 1 prints, so normally just one failure
          // reaches stderr. It shows the HTTP status, or the client error when no answer arrived.
          if (failures == 1) {
            std::fprintf(stderr, "first failure: %s\n",
                         res ? std::to_string(res->status).c_str()
                             : httplib::to_string(res.error()).c_str());
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    // Counted whether or not the post succeeded, so refused events also show up as lost.
    sent += 200;
    errors += failures;
  }
  std::int64_t stored = 0;
  // Opens the service's own database file directly and counts every stored event.
  Database db((live.dir.path / "data" / "service.db").string());
  db.run("SELECT COUNT(*) FROM events", {}, [&](const Row& row) { stored = row.integer(0); });
  state.counters["errors"] = static_cast<double>(errors);
  state.counters["lost"] = static_cast<double>(sent - stored);
  // Fails the run if a single post was refused or if the stored count differs from the number
  // sent.
  if (errors != 0 || stored != sent) {
    const std::string why =
        "events refused: " + std::to_string(errors) + ", lost: " + std::to_string(sent - stored);
    state.SkipWithError(why.c_str());
  }
}
// Five iterations, so 1,000 events in total are expected in the table.
BENCHMARK(BM_Concurrent200LogPosts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Concurrent20WordConversions(benchmark::State& state) {
  LiveService live;
  if (live.token.empty()) {
    state.SkipWithError("service did not start");
    return;
  }
  // The request body is built once and shared read-only by all threads.
  const std::string body = json{{"answer", three_page_answer()}, {"channel", "desktop"}}.dump();
  std::int64_t errors = 0;
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i) {
      threads.emplace_back([&] {
        httplib::Client client("127.0.0.1", live.service->port());
        // The 120-second read timeout allows for 20 three-page conversions queueing behind each
        // other.
        client.set_read_timeout(120, 0);
        const auto res =
            client.Post("/v11/convert-to-word", {{"Authorization", "Bearer " + live.token}}, body,
                        "application/json");
        // A 200 status alone is not enough: the envelope must also say success is true.
        if (!res || res->status != 200 ||
            !json::parse(res->body, nullptr, false).value("success", false)) {
          ++failures;
        }
      });
    }
    for (auto& t : threads) t.join();
    errors += failures;
  }
  state.counters["errors"] = static_cast<double>(errors);
  if (errors != 0) state.SkipWithError("some conversions failed");
}
// Three iterations of 20 conversions, so 60 in all must succeed.
BENCHMARK(BM_Concurrent20WordConversions)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
