// Listing against searching 10,000 records through the dispatcher, the way
// the page calls them (argument object in, reply text out).

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/bench_data.h"
#include "core/clipboard/clipboard.h"
#include "core/commands/dispatch.h"
#include "core/env/clock.h"
#include "core/env/config_folder.h"
#include "core/json/reader.h"
#include "core/state/app_state.h"
#include "tests/support/memory_clipboard.h"

namespace quillock {
namespace {

constexpr std::size_t kRecords = 10000;

struct Program {
  AppState state;
  FixedClock clock{1700000000};
  FixedConfigFolder folder{"/nonexistent"};
  ClipboardState clipboard{std::make_shared<test_support::MemoryClipboard>()};
  CommandContext ctx{state, clock, folder, clipboard};

  Program() {
    UnlockedVault vault;
    vault.data = bench::make_vault_data(kRecords);
    vault.path = "/nonexistent/vault.qldb";
    install_vault(state.vault, std::move(vault));
  }
};

Program& program() {
  static Program p;
  return p;
}

void run_command(benchmark::State& st, std::string_view name, std::string_view args) {
  Program& p = program();
  std::size_t reply_size = 0;
  for (auto _ : st) {
    auto reply = dispatch_command(p.ctx, name, CommandBody(*json::parse(args)));
    if (!reply || !*reply) st.SkipWithError("command failed");
    reply_size = (*reply)->size();
    benchmark::DoNotOptimize(reply);
  }
  st.counters["reply_bytes"] = static_cast<double>(reply_size);
}

void BM_GetRecords(benchmark::State& st) { run_command(st, "get_records", "{}"); }
// "user99" occurs in 111 of the 10,000 user names (1.1 %); upper case so the
// query's own lowering is part of the work.
void BM_SearchOnePercent(benchmark::State& st) { run_command(st, "search_records", R"({"query":"USER99"})"); }
void BM_SearchNoMatch(benchmark::State& st) { run_command(st, "search_records", R"({"query":"zzqx"})"); }
void BM_SearchAll(benchmark::State& st) { run_command(st, "search_records", R"({"query":""})"); }

BENCHMARK(BM_GetRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAll)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillock

BENCHMARK_MAIN();
