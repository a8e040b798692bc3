// The browser host against a vault of 10,000 records: one search (a query
// matching about 1 % of the records, and the empty query) and one
// get_credentials, each a whole round trip through a running quillock-host
// process's pipes, beside the open of the same vault alone in this process.
// Every request reopens the vault, so a request should cost little more than
// the open. Finally the host's peak resident memory while answering one
// search of every record, set against 19 MiB + 4x the vault's plaintext.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/bench_data.h"
#include "core/json/writer.h"
#include "core/vault/vault_store.h"
#include "tests/support/temp_dir.h"

namespace {

using quillock::json::Object;

constexpr const char* kPassword = "bench master password";
constexpr std::size_t kRecordCount = 10'000;

std::string self_binary() { return std::filesystem::read_symlink("/proc/self/exe").string(); }
std::string host_binary() {
  return (std::filesystem::path(self_binary()).parent_path() / "quillock-host").string();
}

// The open alone, run as its own freshly started program fed through pipes,
// like the host: this benchmark started with this flag and a vault path opens
// the vault once for every byte on its input and answers each with a byte.
constexpr const char* kOpenServerFlag = "--open-server";

int run_open_server(const char* path) {
  char c;
  while (::read(0, &c, 1) == 1) {
    auto vault = quillock::open_vault_file(path, kPassword);
    if (!vault) return 1;
    vault = quillock::fail(quillock::AppError::vault_locked());  // released before the answer
    if (::write(1, &c, 1) != 1) return 1;
  }
  return 0;
}

struct BenchVault {
  std::string path;
  std::size_t plaintext_size = 0;
};

const BenchVault& bench_vault() {
  static const BenchVault vault = [] {
    BenchVault v;
    static const quillock::test_support::TempDir dir;
    v.path = dir.file("bench.qv");
    quillock::VaultSlot slot;
    if (!quillock::create_vault_file(v.path, kPassword, std::nullopt, 1700000000)) std::abort();
    if (!quillock::unlock_vault_file(v.path, kPassword, slot)) std::abort();
    slot.vault->data = quillock::bench::make_vault_data(kRecordCount);
    std::string plaintext;
    quillock::vault_data_to_json(slot.vault->data, plaintext);
    v.plaintext_size = plaintext.size();
    if (!quillock::save_vault(slot)) std::abort();
    return v;
  }();
  return vault;
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

void read_exact(int fd, char* dst, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, dst + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
}

// A child program with our ends of its standard input and output: the
// quillock-host program, or this benchmark as an open server.
class ChildProcess {
 public:
  explicit ChildProcess(std::string binary, std::string arg1 = "", std::string arg2 = "") {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      if (arg1.empty()) {
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(binary.c_str(), binary.c_str(), arg1.c_str(), arg2.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_host_ = in[1];
    from_host_ = out[0];
  }

  // Open server: one byte asks for one open, one byte answers it.
  void open_once() {
    char c = 'o';
    if (::write(to_host_, &c, 1) != 1 || ::read(from_host_, &c, 1) != 1) std::abort();
  }

  // Sends one request frame and reads the whole reply frame.
  std::string round_trip(const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                         static_cast<char>(n >> 24)};
    write_all(to_host_, frame + body);
    unsigned char length[4];
    read_exact(from_host_, reinterpret_cast<char*>(length), 4);
    std::string reply(
        length[0] | length[1] << 8 | length[2] << 16 | static_cast<std::uint32_t>(length[3]) << 24, '\0');
    read_exact(from_host_, reply.data(), reply.size());
    return reply;
  }

  // Ends the input, waits for the exit and gives the host's resource use
  // (ru_maxrss: peak resident set in KiB, as /usr/bin/time -v shows it).
  rusage finish() {
    ::close(to_host_);
    ::close(from_host_);
    int status = 0;
    rusage usage{};
    ::wait4(pid_, &status, 0, &usage);
    return usage;
  }

 private:
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
};

std::string search_request(const char* query) {
  return quillock::json::to_compact(Object{{"type", "search"},
                                           {"vaultPath", bench_vault().path},
                                           {"masterPassword", kPassword},
                                           {"query", query}});
}

double cpu_ms(const rusage& usage) {
  auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BM_OpenVaultAlone(benchmark::State& state) {
  const std::string& path = bench_vault().path;
  for (auto _ : state) {
    auto vault = quillock::open_vault_file(path, kPassword);
    if (!vault) std::abort();
    benchmark::DoNotOptimize(vault->data.records.size());
  }
}
BENCHMARK(BM_OpenVaultAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Each iteration has the open server open the vault once, then sends the
// request to the host, both fresh programs fed through pipes; the iteration's time is the request's round
// trip. Pairing the two keeps the ratio meaningful on a machine whose load changes from second to second.
void run_requests(benchmark::State& state, const std::string& request, std::size_t expect_min_reply) {
  using Clock = std::chrono::steady_clock;
  ChildProcess opener(self_binary(), kOpenServerFlag, bench_vault().path);
  ChildProcess host(host_binary());
  std::size_t reply_size = 0;
  double open_total = 0, request_total = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    opener.open_once();
    const auto t1 = Clock::now();
    reply_size = host.round_trip(request).size();
    const auto t2 = Clock::now();
    const double open_s = std::chrono::duration<double>(t1 - t0).count();
    const double request_s = std::chrono::duration<double>(t2 - t1).count();
    open_total += open_s;
    request_total += request_s;
    state.SetIterationTime(request_s);
  }
  if (reply_size < expect_min_reply) state.SkipWithError("unexpected reply");
  const auto n = static_cast<double>(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(reply_size);
  state.counters["open_alone_ms"] = open_total * 1e3 / n;
  state.counters["request_over_open"] = request_total / open_total;
  // The host's own CPU time per request: steadier than wall time when the
  // machine is busy.
  const rusage usage = host.finish();
  state.counters["host_cpu_ms"] = cpu_ms(usage) / n;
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
      quillock::json::to_compact(Object{{"type", "get_credentials"},
                                        {"vaultPath", bench_vault().path},
                                        {"masterPassword", kPassword},
                                        {"recordId", data.records[kRecordCount / 2].id}});
  run_requests(state, request, 60);
}
BENCHMARK(BM_HostGetCredentials)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// Peak memory of a fresh host answering one search of every record.
void BM_HostPeakMemoryEmptySearch(benchmark::State& state) {
  long peak_kib = 0;
  for (auto _ : state) {
    ChildProcess host(host_binary());
    benchmark::DoNotOptimize(host.round_trip(search_request("")).size());
    peak_kib = host.finish().ru_maxrss;
  }
  const double plaintext_mib = static_cast<double>(bench_vault().plaintext_size) / (1024.0 * 1024.0);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["plaintext_MiB"] = plaintext_mib;
  state.counters["limit_MiB"] = 19.0 + 4.0 * plaintext_mib;
}
BENCHMARK(BM_HostPeakMemoryEmptySearch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == kOpenServerFlag) return run_open_server(argv[2]);
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  bench_vault();  // built before any timing starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::path(bench_vault().path).parent_path());
  return 0;
}
