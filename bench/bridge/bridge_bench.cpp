// Host side of the bridge: what happens between a page's message text arriving and a command
// holding its arguments. Peak heap is counted with a replaced global allocator and reported as a
// multiple of the buffer's size (the message text itself included, as the host must hold it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "shell/bridge_message.hpp"
#include "shell/bytes.hpp"
#include "shell/command_registry.hpp"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(std::size_t n) {
  const std::size_t now = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Every allocation carries its size in front so the delete can count it back.
void* operator new(std::size_t n) {
  auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  note_alloc(n);
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  g_live.fetch_sub(*base);
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace quorv {
namespace {

constexpr std::size_t kBufferSize = 20u << 20;

std::string sample_bytes() {
  std::string bytes(kBufferSize, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

std::string compact_message(const std::string& bytes) {
  return R"({"id":1,"cmd":"save_downloaded_file","args":{"fileName":"a.docx","bytes":{"$bytes":")" +
         base64_encode(bytes) + R"("},"downloadDir":null}})";
}

std::string array_message(const std::string& bytes) {
  std::string text =
      R"({"id":1,"cmd":"save_downloaded_file","args":{"fileName":"a.docx","bytes":[)";
  text.reserve(bytes.size() * 4 + 200);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  text += R"(],"downloadDir":null}})";
  return text;
}

// From the message text to the decoded buffer in the command's hands. The bridge lifts the buffer
// out only for the argument the command takes its bytes in.
std::size_t receive(std::string message) {
  auto parsed = parse_page_message(message, [](std::string_view command) {
    return command == "save_downloaded_file" ? std::optional<std::string>("bytes") : std::nullopt;
  });
  auto& call = std::get<PageCall>(parsed);
  Args args(call.command, std::move(call.args), std::move(call.attachments));
  auto bytes = args.bytes("bytes");
  return bytes ? bytes.value().size() : 0;
}

void run_transfer(benchmark::State& state, std::string (*make)(const std::string&)) {
  const std::string bytes = sample_bytes();
  const std::string message = make(bytes);
  double peak_ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = message;  // the text as the web view hands it over
    const std::size_t before = g_live.load();
    g_peak.store(before);
    state.ResumeTiming();
    benchmark::DoNotOptimize(receive(std::move(copy)));
    state.PauseTiming();
    // Peak above what was live before, plus the message text the host was given.
    peak_ratio = static_cast<double>(g_peak.load() - before + message.size()) / kBufferSize;
    state.ResumeTiming();
  }
  state.counters["peak_x_buffer"] = peak_ratio;
  state.counters["message_MB"] = static_cast<double>(message.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void BM_Bytes20MB_Compact(benchmark::State& state) { run_transfer(state, compact_message); }
void BM_Bytes20MB_JsonArray(benchmark::State& state) { run_transfer(state, array_message); }

void BM_RoundTrip_GetAppVersion(benchmark::State& state) {
  CommandRegistry registry(PermissionSet::built_in());
  registry.add("get_app_version", CommandAccess::Open,
               [](const Args&, const CallContext&) -> Result<Json> { return Json("1.0.4"); });
  std::string script;
  for (auto _ : state) {
    auto parsed = parse_page_message(R"({"id":42,"cmd":"get_app_version","args":{}})");
    auto& call = std::get<PageCall>(parsed);
    registry.dispatch(call.command, Args(call.command, std::move(call.args)), {"convert-panel"},
                      [&script, id = call.id](Result<Json> r) { script = reply_script(id, r); });
    benchmark::DoNotOptimize(script.data());
  }
}

BENCHMARK(BM_RoundTrip_GetAppVersion);
BENCHMARK(BM_Bytes20MB_Compact)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Bytes20MB_JsonArray)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace quorv

BENCHMARK_MAIN();
