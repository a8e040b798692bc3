// Open and save of vaults of 1,000, 10,000 and 100,000 records, each beside
// its floor: the work no implementation of the file format can avoid.
//   open floor: Argon2id derivation + reading the file + HMAC-SHA256 +
//               AES-256-GCM decryption of the same body
//   save floor: AES-256-GCM + HMAC-SHA256 of the same plaintext + writing
//               and fsyncing the same bytes
// The process keeps its freed memory as both programs do (keep_heap), so that
// repeated opens and saves run as they do in a running program.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/support/bench_data.h"
#include "bench/support/bench_main.h"
#include "core/base/byte_view.h"
#include "core/base/file_lock.h"
#include "core/text/base64.h"
#include "core/vault/cipher.h"
#include "core/vault/vault_file.h"
#include "core/vault/vault_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_builder.h"

namespace quillock {
namespace {

constexpr std::string_view kPassword = "bench password";

// One vault file per size, written once into a private temporary folder.
struct BenchVault {
  std::string path;
  std::string plaintext;  // the body's JSON, for the floors
  std::size_t file_size = 0;
};

const BenchVault& bench_vault(std::size_t records) {
  static const test_support::TempDir folder;
  static std::map<std::size_t, BenchVault> vaults;
  auto it = vaults.find(records);
  if (it != vaults.end()) return it->second;
  BenchVault v;
  v.path = folder.file(fmt::format("v{}.qldb", records));
  const VaultData data = bench::make_vault_data(records);
  vault_data_to_json(data, v.plaintext);
  test_support::VaultBuilder builder(kPassword);
  builder.set_data(data);
  builder.write(v.path);
  v.file_size = builder.bytes().size();
  return vaults.emplace(records, std::move(v)).first->second;
}

void set_counters(benchmark::State& state, const BenchVault& v) {
  state.counters["plaintext_MB"] = static_cast<double>(v.plaintext.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * v.file_size));
}

void BM_Open(benchmark::State& state) {
  const BenchVault& v = bench_vault(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto opened = open_vault_file(v.path, kPassword);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened->data.records.data());
  }
  set_counters(state, v);
}

void BM_OpenFloor(benchmark::State& state) {
  const BenchVault& v = bench_vault(static_cast<std::size_t>(state.range(0)));
  std::array<std::uint8_t, 16> salt{};
  Key32 key;
  for (auto _ : state) {
    auto derived = derive_key(kPassword, salt);
    auto file = read_whole_file(v.path);
    const auto body = std::span<const std::uint8_t>(*file).subspan(*find_header_end(*file) + 2);
    const auto sealed = body.first(body.size() - kMacSize);
    std::array<std::uint8_t, 32> mac;
    cipher::hmac_sha256(key.span(), sealed, mac);
    SecretBytes plain(sealed.size() - kNonceSize - kGcmTagSize);
    // The tag does not verify under this key; the whole decryption runs anyway.
    const bool ok =
        cipher::aes_gcm_open(key.span(), sealed.first<kNonceSize>(), sealed.subspan(kNonceSize, plain.size()),
                             sealed.last<kGcmTagSize>(), plain.data());
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(derived);
  }
  set_counters(state, v);
}

void BM_Save(benchmark::State& state) {
  const BenchVault& v = bench_vault(static_cast<std::size_t>(state.range(0)));
  VaultSlot slot;
  if (!unlock_vault_file(v.path, kPassword, slot)) std::abort();
  for (auto _ : state) {
    if (!save_vault(slot)) state.SkipWithError("save failed");
  }
  set_counters(state, v);
}

void BM_SaveFloor(benchmark::State& state) {
  const BenchVault& v = bench_vault(static_cast<std::size_t>(state.range(0)));
  const DataKeys keys = random_data_keys();
  const std::string path = v.path + ".floor";
  std::vector<std::uint8_t> body;
  for (auto _ : state) {
    body.clear();
    if (!seal_body(byte_view(v.plaintext), keys.enc_key, keys.mac_key, body)) std::abort();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0) {
      state.SkipWithError("write failed");
    }
  }
  set_counters(state, v);
}

// What a save spends beyond its floor on taking turns with other programs:
// the lock file's open, flock and check, and the read of the MAC at the end.
void BM_SaveLock(benchmark::State& state) {
  const BenchVault& v = bench_vault(static_cast<std::size_t>(state.range(0)));
  std::array<std::uint8_t, kMacSize> mac;
  for (auto _ : state) {
    auto lock = FileLock::acquire(v.path + ".lock");
    std::size_t size = 0;
    auto fd = open_regular_file(v.path, O_NOFOLLOW, &size);
    if (!lock || !fd ||
        ::pread(fd->get(), mac.data(), mac.size(), static_cast<off_t>(size - mac.size())) !=
            static_cast<ssize_t>(mac.size())) {
      state.SkipWithError("lock failed");
    }
  }
}

BENCHMARK(BM_Open)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLock)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillock

int main(int argc, char** argv) { return quillock::bench::run_with_kept_heap(argc, argv); }
