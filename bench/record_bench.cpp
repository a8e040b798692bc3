/*
 * Times vault_data_to_json and vault_data_from_json on a body generated from 10,000 records, the
 * range argument. Both report throughput and the body's size as counter body_bytes. The writing
 * benchmark takes its size from the last output, and the reading benchmark takes it from the input
 * text.
 */
#include <benchmark/benchmark.h>

#include "core/vault/record.h"
#include "support/bench_data.h"

namespace quillock {
namespace {

// Writing and reading the vault body: done on every save and every open.
void BM_VaultDataToJson(benchmark::State& state) {
  const VaultData data = bench::make_vault_data(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    vault_data_to_json(data, out);
    // Each iteration writes the same data, so the last output's size stands for every iteration.
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VaultDataToJson)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_VaultDataFromJson(benchmark::State& state) {
  std::string text;
  // The text is built once, outside the timed loop, so only the reading is measured.
  vault_data_to_json(bench::make_vault_data(static_cast<std::size_t>(state.range(0))), text);
  for (auto _ : state) {
    auto data = vault_data_from_json(text);
    if (!data) state.SkipWithError("body did not read");
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["body_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_VaultDataFromJson)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillock

BENCHMARK_MAIN();
