// Classification of a megabyte of clipboard text, against a baseline of one pass over the same
// bytes (a byte search that finds nothing), so the figure reads as "passes over the text".
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "clipboard/classify.hpp"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

std::string repeat_to_size(const std::string& unit) {
  std::string text;
  text.reserve(kMegabyte + unit.size());
  while (text.size() < kMegabyte) text += unit;
  return text;
}

// Prose with no Markdown hint at all: every line is tested and nothing is found.
const std::string& prose() {
  static const std::string text = repeat_to_size(
      "Plain prose written by someone, with commas, full stops and no markup at all. "
      "中文也一样。\n");
  return text;
}
// A Markdown answer whose two hints come only at the very end.
const std::string& late_markdown() {
  static const std::string text = prose() + "# Heading\n- item\n";
  return text;
}
// A table-heavy answer: every line parses as a table row.
const std::string& table_rows() {
  static const std::string text = repeat_to_size("| cell one | cell two | cell three |\n");
  return text;
}
// One run without white space full of addresses that are not share links.
const std::string& address_run() {
  static const std::string text = repeat_to_size("https://example.com/a?b=");
  return text;
}

void BM_BaselineOnePass(benchmark::State& state) {
  const std::string& text = prose();
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(text.data(), '\x01', text.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void classify(benchmark::State& state, const std::string& text) {
  const auto hosts = quorv::built_in_share_hosts();
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorv::classifyClipboardText(text, hosts));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ClassifyProse(benchmark::State& state) { classify(state, prose()); }
void BM_ClassifyLateMarkdown(benchmark::State& state) { classify(state, late_markdown()); }
void BM_ClassifyTableRows(benchmark::State& state) { classify(state, table_rows()); }
void BM_ClassifyAddressRun(benchmark::State& state) { classify(state, address_run()); }

BENCHMARK(BM_BaselineOnePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyProse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyLateMarkdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyTableRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyAddressRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
