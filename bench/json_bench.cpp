// The vault body of 10,000 records through our reader and writer, against a
// general-purpose JSON library on the same text as a yardstick.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/vault/record_json.h"
#include "support/bench_data.h"

namespace quillock {
namespace {

constexpr std::size_t kRecords = 10'000;

// Built once, on first call, from 10,000 generated records through the typed writer. Every
// benchmark here reads this text or its parsed form, and report_bytes measures it.
const std::string& body_text() {
  static const std::string text = [] {
    std::string out;
    vault_data_to_json(bench::make_vault_data(kRecords), out);
    return out;
  }();
  return text;
}

void report_bytes(benchmark::State& state) {
  // The writing benchmarks are also credited with this input's size, not with the length of the
  // text they produce.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body_text().size()));
  state.counters["body_bytes"] = static_cast<double>(body_text().size());
}

// Reading.

void BM_ReadBody_Typed(benchmark::State& state) {
  for (auto _ : state) {
    auto data = vault_data_from_json(body_text());
    if (!data) state.SkipWithError("body did not read");
    benchmark::DoNotOptimize(data);
  }
  report_bytes(state);
}
BENCHMARK(BM_ReadBody_Typed)->Unit(benchmark::kMillisecond);

void BM_ReadBody_SkipValue(benchmark::State& state) {
  for (auto _ : state) {
    // Walks the whole body without building anything, which gives the reader's own cost beneath
    // the Typed and Value readings.
    json::Reader reader(body_text());
    auto done = reader.skip_value();
    if (!done) state.SkipWithError("body did not read");
    benchmark::DoNotOptimize(done);
  }
  report_bytes(state);
}
BENCHMARK(BM_ReadBody_SkipValue)->Unit(benchmark::kMillisecond);

void BM_ReadBody_Value(benchmark::State& state) {
  for (auto _ : state) {
    auto value = json::parse(body_text());
    if (!value) state.SkipWithError("body did not read");
    benchmark::DoNotOptimize(value);
  }
  report_bytes(state);
}
BENCHMARK(BM_ReadBody_Value)->Unit(benchmark::kMillisecond);

void BM_ReadBody_Nlohmann(benchmark::State& state) {
  for (auto _ : state) {
    // nlohmann's parse throws on bad input instead of returning an empty result, so there is
    // nothing to check here.
    auto value = nlohmann::json::parse(body_text());
    benchmark::DoNotOptimize(value);
  }
  report_bytes(state);
}
BENCHMARK(BM_ReadBody_Nlohmann)->Unit(benchmark::kMillisecond);

// Writing.

void BM_WriteBody_Typed(benchmark::State& state) {
  // The data is generated outside the loop, so only serialization is timed.
  const VaultData data = bench::make_vault_data(kRecords);
  for (auto _ : state) {
    std::string out;
    vault_data_to_json(data, out);
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state);
}
BENCHMARK(BM_WriteBody_Typed)->Unit(benchmark::kMillisecond);

void BM_WriteBody_Value(benchmark::State& state) {
  // The value is parsed once, before timing, and dereferenced without a check, so the body text
  // must parse.
  const json::Value value = *json::parse(body_text());
  for (auto _ : state) {
    std::string out = json::to_compact(value);
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state);
}
BENCHMARK(BM_WriteBody_Value)->Unit(benchmark::kMillisecond);

void BM_WriteBody_Nlohmann(benchmark::State& state) {
  // Parsed once, before the loop, so that each iteration times only dump.
  const nlohmann::json value = nlohmann::json::parse(body_text());
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out.data());
  }
  report_bytes(state);
}
BENCHMARK(BM_WriteBody_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillock

BENCHMARK_MAIN();
