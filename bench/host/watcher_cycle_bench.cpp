// The watcher's idle cycle with a megabyte of text on the clipboard that does not change: one read
// and one comparison. The clipboard here answers from memory like the GTK clipboard does between
// owner changes (its cached text), so the figure is the host's own cost per cycle; at two cycles a
// second, 120 cycles make a minute. Baseline: copying the megabyte once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

#include "clipboard/clipboard_watcher.hpp"
#include "platform/fake/fake_platform.hpp"

namespace {

using namespace quorv;

class CachedClipboard final : public Clipboard {
 public:
  explicit CachedClipboard(std::string text) : text_(std::move(text)) {}
  Result<ClipboardRead> read() override { return ClipboardRead{ClipboardRead::Kind::Text, text_}; }
  // The cycle measured here is the polling one.
  bool watch_changes(std::function<void()>) override { return false; }

 private:
  std::string text_;
};

std::string megabyte_answer() {
  std::string text = "# Answer\n\n";
  while (text.size() < (1u << 20)) text += "- a point of the answer, with some words in it\n";
  return text;
}

void BM_BaselineCopyMegabyte(benchmark::State& state) {
  const std::string text = megabyte_answer();
  for (auto _ : state) {
    std::string copy = text;
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_WatcherIdleCycle(benchmark::State& state) {
  fake::FakePlatform fake(std::filesystem::temp_directory_path());
  fake.platform.clipboard = std::make_unique<CachedClipboard>(megabyte_answer());
  AppState app_state;
  RecordingLog log;
  EventHub events(*fake.loop, *fake.windows);
  AppWindows windows(
      *fake.loop, *fake.windows, log, events, [](const std::string&) {},
      [](std::chrono::milliseconds, std::function<void()> task) { task(); });
  AppServices services{app_state, fake.platform, log, events, windows, [](int) {}};
  ClipboardWatcher watcher(services);
  watcher.run_cycle();  // the first cycle detects the answer; every later one finds it unchanged
  fake.loop->run_pending();
  for (auto _ : state) watcher.run_cycle();
  // (time / iterations) * 120 cycles * 1000 ms: the host's CPU milliseconds per minute.
  state.counters["cpu_ms_per_minute"] = benchmark::Counter(
      1.0 / 120e3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BaselineCopyMegabyte)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatcherIdleCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
