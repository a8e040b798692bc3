// Warm Argon2id derivations at the vault's cost, side by side in one
// process: our block code (vector and portable) on memory we place, and
// libargon2 and libsodium as derive_key used them before. A fresh process
// adds the cost of faulting the memory in, which this does not show: time
// the browser host for that.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "core/base/byte_view.h"
#include "core/base/huge_pages.h"
#include "core/vault/argon2id.h"
#include "core/vault/vault_crypto.h"

namespace quillock {
namespace {

constexpr std::string_view kPassword = "bench master password";
const std::vector<std::uint8_t> kSalt(16, 0x5A);

const argon2id::Inputs kInputs{.password = byte_view(kPassword), .salt = kSalt};

// False, with the benchmark skipped, where this processor has no such code.
bool runs_here(benchmark::State& st, argon2id::FillBlock fill) {
  if (fill == nullptr) st.SkipWithError("no vector code on this processor");
  return fill != nullptr;
}

void BM_Ours(benchmark::State& st, argon2id::FillBlock fill) {
  if (!runs_here(st, fill)) return;
  DerivedKey out;
  for (auto _ : st) {
    if (!argon2id::hash(kInputs, {kArgon2MemoryKib, kArgon2Passes, kArgon2Lanes}, out.span(), fill)) {
      st.SkipWithError("derivation failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
}
// The same in memory mapped once and kept (on huge pages where there are
// any): the block code alone.
void BM_OursKeptMemory(benchmark::State& st, argon2id::FillBlock fill) {
  if (!runs_here(st, fill)) return;
  const argon2id::Cost cost{kArgon2MemoryKib, kArgon2Passes, kArgon2Lanes};
  const std::size_t blocks = argon2id::block_count(cost);
  void* region = map_huge(blocks * sizeof(argon2id::Block));
  const std::span memory(static_cast<argon2id::Block*>(region), blocks);
  DerivedKey out;
  for (auto _ : st) {
    if (!argon2id::hash_in(memory, kInputs, cost, out.span(), fill)) st.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(out.data());
  }
  unmap_huge(region, blocks * sizeof(argon2id::Block));
}
BENCHMARK_CAPTURE(BM_OursKeptMemory, avx2, argon2id::fill_block_avx2())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursKeptMemory, portable, argon2id::fill_block_portable)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Ours, avx2, argon2id::fill_block_avx2())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, portable, argon2id::fill_block_portable)->Unit(benchmark::kMillisecond);

void BM_Libargon2(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(detail::derive_key_reference(kPassword, kSalt));
}
BENCHMARK(BM_Libargon2)->Unit(benchmark::kMillisecond);

void BM_Libsodium(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(detail::derive_key_sodium(kPassword, kSalt));
}
BENCHMARK(BM_Libsodium)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillock

BENCHMARK_MAIN();
