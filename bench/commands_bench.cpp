// Listing against searching 10,000 records through the dispatcher, the way
// the page calls them (argument object in, reply text out), and opening a
// vault of 10,000 records again and again in the running program beside the
// floor of an open, measured in the same iterations: a warm in-process key
// derivation (the fastest Argon2id code the vault store has), then the MAC, the
// decryption and the typed parse of the same body. The process keeps its
// freed memory as the programs do (keep_heap).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/support/bench_data.h"
#include "bench/support/bench_main.h"
#include "bench/support/derive_floor.h"
#include "core/base/file_io.h"
#include "core/clipboard/clipboard.h"
#include "core/commands/dispatch.h"
#include "core/env/clock.h"
#include "core/env/config_folder.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/state/app_state.h"
#include "core/text/base64.h"
#include "core/vault/vault_file.h"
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

constexpr std::string_view kPassword = "bench master password";

struct VaultOnDisk {
  std::string folder;
  std::string path;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> body;  // sealed, for the floor
  Key32 enc_key;
  Key32 mac_key;

  VaultOnDisk() {
    char dir[] = "/tmp/quillock-commands-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    folder = dir;
    path = folder + "/bench.qldb";
    VaultSlot slot;
    if (!create_vault_file(path, kPassword, std::nullopt, 1700000000)) std::abort();
    if (!unlock_vault_file(path, kPassword, slot)) std::abort();
    slot.vault->data = bench::make_vault_data(kRecords);
    if (!save_vault(slot)) std::abort();
    enc_key = slot.vault->enc_key;
    mac_key = slot.vault->mac_key;
    auto file = read_whole_file(path);
    const std::size_t end = *find_header_end(*file);
    auto header = parse_vault_header(std::string_view(reinterpret_cast<const char*>(file->data()), end + 1));
    salt = *base64_decode(header->salt);
    body.assign(file->begin() + static_cast<std::ptrdiff_t>(end + 2), file->end());
  }
  ~VaultOnDisk() { std::filesystem::remove_all(folder); }
};

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OpenVault(benchmark::State& st) {
  static VaultOnDisk disk;
  Program& p = program();
  const std::string args = json::to_compact(json::Object{{"path", disk.path}, {"masterPassword", kPassword}});
  std::vector<std::uint8_t> body;
  double open_total = 0, floor_total = 0;
  for (auto _ : st) {
    // The floor, as in the host benchmark.
    double floor = bench::fastest_derivation_ms(kPassword, disk.salt);
    body = disk.body;
    auto t0 = std::chrono::steady_clock::now();
    auto data = decrypt_vault_data_in_place(body, disk.enc_key, disk.mac_key);
    floor += ms_since(t0);
    if (!data) st.SkipWithError("floor failed");

    t0 = std::chrono::steady_clock::now();
    auto reply = dispatch_command(p.ctx, "open_vault", CommandBody(*json::parse(args)));
    const double open = ms_since(t0);
    if (!reply || !*reply || **reply != "null") st.SkipWithError("open_vault failed");
    open_total += open;
    floor_total += floor;
    st.SetIterationTime(open / 1e3);
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["floor_ms"] = floor_total / n;
  st.counters["open_over_floor"] = open_total / floor_total;
}

BENCHMARK(BM_OpenVault)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();
BENCHMARK(BM_GetRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAll)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillock

int main(int argc, char** argv) { return quillock::bench::run_with_kept_heap(argc, argv); }
