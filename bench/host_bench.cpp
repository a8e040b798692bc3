// The browser host against a vault of 10,000 records, the way a browser uses
// it: every request starts a fresh quillock-host, sends one frame and reads
// the reply until the program has exited. Three requests: a search matching
// about 1 % of the records, a search of every record, and one
// get_credentials. Each is timed beside its floor, measured in the same
// iterations:
//   floor = start of a trivial program (/bin/true)
//         + a warm in-process key derivation (the fastest Argon2id code the
//           vault store has)
//         + the MAC, the decryption and the typed parse of the same body.
// Then a search beside `keepassxc-cli search` over a KeePass database of the
// same records under the same Argon2id settings (built with Debian's
// python3-pykeepass; skipped with a message when either is missing), and the
// host's peak resident memory while answering one search of every record.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/bench_data.h"
#include "bench/support/derive_floor.h"
#include "core/base/file_io.h"
#include "core/base/huge_pages.h"
#include "core/json/writer.h"
#include "core/text/base64.h"
#include "core/vault/vault_file.h"
#include "core/vault/vault_store.h"
#include "tests/support/temp_dir.h"

namespace {

using quillock::json::Object;
namespace fs = std::filesystem;

constexpr const char* kPassword = "bench master password";
constexpr std::size_t kRecordCount = 10'000;
constexpr const char* kPeerProgram = "/usr/bin/keepassxc-cli";
constexpr const char* kPeerPython = "/usr/bin/python3";

std::string bench_dir() { return fs::path(fs::read_symlink("/proc/self/exe")).parent_path().string(); }
std::string host_binary() { return bench_dir() + "/quillock-host"; }

struct BenchVault {
  std::string folder;
  std::string path;
  std::size_t plaintext_size = 0;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> body;  // the sealed body, for the floor
  quillock::Key32 enc_key;
  quillock::Key32 mac_key;
};

const BenchVault& bench_vault() {
  static const BenchVault vault = [] {
    BenchVault v;
    char dir[] = "/tmp/quillock-host-bench-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::abort();
    v.folder = dir;
    v.path = v.folder + "/bench.qv";
    quillock::VaultSlot slot;
    if (!quillock::create_vault_file(v.path, kPassword, std::nullopt, 1700000000)) std::abort();
    if (!quillock::unlock_vault_file(v.path, kPassword, slot)) std::abort();
    slot.vault->data = quillock::bench::make_vault_data(kRecordCount);
    std::string plaintext;
    quillock::vault_data_to_json(slot.vault->data, plaintext);
    v.plaintext_size = plaintext.size();
    if (!quillock::save_vault(slot)) std::abort();
    v.enc_key = slot.vault->enc_key;
    v.mac_key = slot.vault->mac_key;
    auto file = quillock::read_whole_file(v.path);
    const std::size_t end = *quillock::find_header_end(*file);
    auto header =
        quillock::parse_vault_header(std::string_view(reinterpret_cast<const char*>(file->data()), end + 1));
    const std::string& salt = header->salt;
    v.salt = *quillock::base64_decode(salt);
    v.body.assign(file->begin() + static_cast<std::ptrdiff_t>(end + 2), file->end());
    return v;
  }();
  return vault;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;  // the program may have stopped reading
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

struct Finished {
  double wall_ms = 0;
  std::string out;
  rusage usage{};
  int status = 0;
};

// Starts `argv[0]` with `input` on its standard input, reads its standard
// output to the end and waits for its exit: a whole round trip.
Finished run_program(const std::vector<std::string>& argv, std::string_view input) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
  // Started as a browser starts its host: posix_spawn (a vfork underneath),
  // so that the time is the program's, not a copy of this large process.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  write_all(in[1], input);
  ::close(in[1]);
  Finished f;
  char buf[1 << 16];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) f.out.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::wait4(pid, &f.status, 0, &f.usage);
  f.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return f;
}

std::string frame(const std::string& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)} +
         body;
}

std::string search_request(const char* query) {
  return frame(quillock::json::to_compact(Object{{"type", "search"},
                                                 {"vaultPath", bench_vault().path},
                                                 {"masterPassword", kPassword},
                                                 {"query", query}}));
}

double cpu_ms(const rusage& usage) {
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The floor of one request, measured now: see the top of this file.
struct Floor {
  double start_ms = 0, derive_ms = 0, open_body_ms = 0;
  double total() const { return start_ms + derive_ms + open_body_ms; }
};

Floor measure_floor() {
  const BenchVault& v = bench_vault();
  Floor f;
  f.start_ms = run_program({"/bin/true"}, "").wall_ms;
  f.derive_ms = quillock::bench::fastest_derivation_ms(kPassword, v.salt);
  static std::vector<std::uint8_t> body;  // reused: warm memory
  body = v.body;
  const auto t0 = std::chrono::steady_clock::now();
  auto data = quillock::decrypt_vault_data_in_place(body, v.enc_key, v.mac_key);
  f.open_body_ms = ms_since(t0);
  if (!data || data->records.size() != kRecordCount) std::abort();
  return f;
}

// Each iteration measures the floor, then one request to a fresh host; the
// iteration's time is the request's round trip. Pairing the two keeps the
// ratio meaningful on a machine whose load changes from second to second.
void run_requests(benchmark::State& state, const std::string& request, std::size_t expect_min_reply) {
  measure_floor();  // warms the in-process code once
  std::size_t reply_size = 0;
  Floor floor_total;
  double request_total = 0, cpu_total = 0, faults_total = 0;
  for (auto _ : state) {
    const Floor f = measure_floor();
    floor_total.start_ms += f.start_ms;
    floor_total.derive_ms += f.derive_ms;
    floor_total.open_body_ms += f.open_body_ms;
    const Finished host = run_program({host_binary()}, request);
    reply_size = host.out.size();
    request_total += host.wall_ms;
    cpu_total += cpu_ms(host.usage);
    faults_total += static_cast<double>(host.usage.ru_minflt);
    state.SetIterationTime(host.wall_ms / 1e3);
  }
  if (reply_size < expect_min_reply) state.SkipWithError("unexpected reply");
  const auto n = static_cast<double>(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(reply_size);
  state.counters["host_cpu_ms"] = cpu_total / n;
  state.counters["host_faults"] = faults_total / n;
  state.counters["floor_ms"] = floor_total.total() / n;
  state.counters["floor_start_ms"] = floor_total.start_ms / n;
  state.counters["floor_derive_ms"] = floor_total.derive_ms / n;
  state.counters["floor_body_ms"] = floor_total.open_body_ms / n;
  state.counters["request_over_floor"] = request_total / floor_total.total();
}

void BM_HostSearchOnePercent(benchmark::State& state) {
  // "Account 12" is in the titles of records 12, 120-129 and 1200-1299: 111 of 10,000.
  run_requests(state, search_request("ACCOUNT 12"), 111 * 100);
}
BENCHMARK(BM_HostSearchOnePercent)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

void BM_HostSearchEmptyQuery(benchmark::State& state) {
  run_requests(state, search_request(""), kRecordCount * 100);
}
BENCHMARK(BM_HostSearchEmptyQuery)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

void BM_HostGetCredentials(benchmark::State& state) {
  const auto data = quillock::bench::make_vault_data(kRecordCount);
  const std::string request =
      frame(quillock::json::to_compact(Object{{"type", "get_credentials"},
                                              {"vaultPath", bench_vault().path},
                                              {"masterPassword", kPassword},
                                              {"recordId", std::string(data.records[kRecordCount / 2].id)}}));
  run_requests(state, request, 60);
}
BENCHMARK(BM_HostGetCredentials)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// The peer's database: the same records and folders, Argon2id 19456 KiB,
// 1 pass, 1 lane. Empty when the peer or its builder is missing; `why` says
// which.
std::string peer_database(std::string& why) {
  static std::string why_missing;
  static const std::string path = []() -> std::string {
    if (::access(kPeerProgram, X_OK) != 0) {
      why_missing = "keepassxc-cli is not installed (scripts/setup bench)";
      return "";
    }
    const BenchVault& v = bench_vault();
    nlohmann::json records = nlohmann::json::array();
    for (const quillock::Record& r : quillock::bench::make_vault_data(kRecordCount).records) {
      records.push_back({{"title", r.title},
                         {"username", r.username},
                         {"password", r.password},
                         {"url", r.url},
                         {"notes", r.notes},
                         {"folder", r.folder}});
    }
    const std::string json_path = v.folder + "/peer-records.json";
    std::ofstream(json_path) << records.dump();
    const std::string db = v.folder + "/peer.kdbx";
    const std::string script = std::string(QUILLOCK_BENCH_SUPPORT) + "/make_peer_kdbx.py";
    const Finished made = run_program({kPeerPython, script, json_path, db, kPassword}, "");
    fs::remove(json_path);
    if (made.status != 0 || !fs::exists(db)) {
      why_missing = "the peer database could not be built (python3-pykeepass: scripts/setup bench)";
      return "";
    }
    return db;
  }();
  why = why_missing;
  return path;
}

// One fresh host search and one `keepassxc-cli search` of the same query per
// iteration; the iteration's time is the host's.
//
// On a virtual machine whose kernel hands free memory back to the hypervisor
// (virtio free page reporting, as on the machines this was measured on), a
// 2 MiB block left free for about two seconds loses its backing, and the
// next process to touch it pays the hypervisor's faults: about 1 ms per MiB,
// against 0.07 for memory freed a moment before. The host touches about
// 24 MiB, most of it the key derivation's: a search that follows a pause of
// a few seconds took 51 to 70 ms there, against 20 to 25 in the loops above,
// and one that follows the peer (which frees 80 MB) often pays part of that.
void BM_HostBesidePeerSearch(benchmark::State& state) {
  std::string why;
  const std::string db = peer_database(why);
  if (db.empty()) {
    state.SkipWithError(("peer comparison skipped: " + why).c_str());
    return;
  }
  const std::string request = search_request("ACCOUNT 12");
  const std::string password_line = std::string(kPassword) + "\n";
  double host_total = 0, peer_total = 0, peer_rss = 0;
  std::size_t peer_lines = 0;
  for (auto _ : state) {
    const Finished host = run_program({host_binary()}, request);
    const Finished peer = run_program({kPeerProgram, "search", "-q", db, "ACCOUNT 12"}, password_line);
    if (peer.status != 0) {
      state.SkipWithError("keepassxc-cli failed");
      return;
    }
    peer_lines = static_cast<std::size_t>(std::count(peer.out.begin(), peer.out.end(), '\n'));
    host_total += host.wall_ms;
    peer_total += peer.wall_ms;
    peer_rss = static_cast<double>(peer.usage.ru_maxrss) / 1024.0;
    state.SetIterationTime(host.wall_ms / 1e3);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["peer_ms"] = peer_total / n;
  state.counters["peer_over_host"] = peer_total / host_total;
  state.counters["peer_entries_found"] = static_cast<double>(peer_lines);
  state.counters["peer_peak_rss_MiB"] = peer_rss;
}
BENCHMARK(BM_HostBesidePeerSearch)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

constexpr std::string_view kPeakOfFlag = "--peak-rss-of";

// `host_bench --peak-rss-of PROGRAM`: runs PROGRAM on this process's standard
// input, its output thrown away, and prints its peak resident memory in KiB.
// The kernel counts in a process's peak the memory it had before its exec:
// a program started from this large benchmark process would show the
// benchmark's size, one started from this freshly executed copy shows its own.
int print_peak_rss_of(const char* program) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || status != 0) return 1;
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}

// Peak memory of a fresh host answering one search of every record.
void BM_HostPeakMemoryEmptySearch(benchmark::State& state) {
  long peak_kib = 0;
  const std::string request = search_request("");
  for (auto _ : state) {
    const Finished run =
        run_program({bench_dir() + "/host_bench", std::string(kPeakOfFlag), host_binary()}, request);
    if (run.status != 0) {
      state.SkipWithError("the host failed");
      return;
    }
    peak_kib = std::atol(run.out.c_str());
  }
  const double plaintext_mib = static_cast<double>(bench_vault().plaintext_size) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["plaintext_MiB"] = plaintext_mib;
  state.counters["limit_MiB"] = 34.0;
}
BENCHMARK(BM_HostPeakMemoryEmptySearch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kPeakOfFlag) return print_peak_rss_of(argv[2]);
  // The floor's in-process steps run with the host's heap settings: without
  // them every parse faults its memory in afresh, which the host never does.
  quillock::keep_heap();
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  bench_vault();  // built before any timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(bench_vault().folder);
  return 0;
}
