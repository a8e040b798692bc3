// Audit and record filtering over 10,000 records, beside listing the same
// records (clones written as JSON), so their ratio can be read off one run.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_data.h"
#include "core/audit/password_audit.h"
#include "core/text/unicode.h"
#include "core/vault/record_json.h"

namespace quillock {
namespace {

constexpr std::size_t kRecords = 10'000;

// The bench vault with every tenth record reusing an earlier password.
const std::vector<Record>& records() {
  static const std::vector<Record> kRecordsWithReuse = [] {
    std::vector<Record> r = bench::make_vault_data(kRecords).records;
    for (std::size_t i = 10; i < r.size(); i += 10) r[i].password = r[i - 7].password;
    return r;
  }();
  return kRecordsWithReuse;
}

void BM_ListRecords(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Record> copies;
    copies.reserve(records().size());
    for (const Record& r : records()) copies.push_back(clone_record(r));
    std::string out;
    records_to_json(copies, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ListRecords)->Unit(benchmark::kMillisecond);

void BM_AuditRecords(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    audit_entries_to_json(audit_records(records()), out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AuditRecords)->Unit(benchmark::kMillisecond);

// The search filter's text work: the query lowered once, then title,
// username and url of every record tested until one contains it. The
// query matches no record, so every field is lowered and searched.
void BM_FilterByQuery(benchmark::State& state) {
  const std::string query = text::to_lower("NoSuchAccount");
  for (auto _ : state) {
    std::size_t matched = 0;
    for (const Record& r : records()) {
      matched += text::lower_contains(r.title, query) || text::lower_contains(r.username, query) ||
                 text::lower_contains(r.url, query);
    }
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_FilterByQuery)->Unit(benchmark::kMillisecond);

// The same test made with a lowered copy of each field.
void BM_FilterByQueryLoweredCopies(benchmark::State& state) {
  const std::string query = text::to_lower("NoSuchAccount");
  for (auto _ : state) {
    std::size_t matched = 0;
    for (const Record& r : records()) {
      matched += text::to_lower(r.title).find(query) != std::string::npos ||
                 text::to_lower(r.username).find(query) != std::string::npos ||
                 text::to_lower(r.url).find(query) != std::string::npos;
    }
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_FilterByQueryLoweredCopies)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillock

BENCHMARK_MAIN();
