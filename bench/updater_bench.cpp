// Verifying a 50 MB update package signed in minisign's prehashed form:
// decoding the key and signature files, BLAKE2b-512 over the package and the
// two Ed25519 checks, beside `minisign -V` on the same file (a whole process:
// start, read, hash, verify), which is the yardstick.
//
// Downloading a 300 MB package from the loopback server of the updater
// tests: the time, and the peak resident memory it adds to the process
// (counter peak_rss_added_MiB; the package is streamed to its file, so this
// stays a few MiB whatever the package's size).
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "shell/updater/minisign.h"
#include "shell/updater/updater.h"

namespace quillock::shell::updater {
namespace {

namespace fs = std::filesystem;

// Used both as the size of the random package and as the bytes-processed count of each
// verification.
constexpr std::size_t kPackageSize = 50'000'000;

// Holds the temporary folder and the package bytes in memory for the in-process check. It also
// holds the text of the key and signature files that minisign wrote.
struct Signed {
  fs::path dir;
  std::vector<std::uint8_t> package;
  std::string pubkey_file;
  std::string signature_file;
};

// Reads the whole file as bytes. A file that cannot be opened yields an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the exit code if the shell exited normally, and -1 otherwise, for example when it was
// killed by a signal.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Set only when signed_package runs; main removes it after all benchmarks have finished.
fs::path g_made_dir;  // removed at exit

// Built once and shared by both verify benchmarks. A fixed mt19937_64 seed makes each run sign the
// same bytes. minisign then creates an unencrypted key pair (-W) and signs with a trusted comment,
// and the process aborts if either command fails.
const Signed& signed_package() {
  static const Signed s = [] {
    Signed out;
    char tmpl[] = "/tmp/quillock-updater-bench-XXXXXX";
    out.dir = ::mkdtemp(tmpl);
    g_made_dir = out.dir;
    std::mt19937_64 rng(42);
    out.package.resize(kPackageSize);
    for (auto& b : out.package) b = static_cast<std::uint8_t>(rng());
    std::ofstream(out.dir / "pkg", std::ios::binary)
        .write(reinterpret_cast<const char*>(out.package.data()), static_cast<std::streamsize>(kPackageSize));
    const std::string d = out.dir.string();
    if (run("minisign -G -W -p " + d + "/k.pub -s " + d + "/k.key >/dev/null") != 0 ||
        run("minisign -S -s " + d + "/k.key -m " + d + "/pkg -t 'version:1.0.3' >/dev/null") != 0) {
      std::abort();
    }
    out.pubkey_file = read_text(out.dir / "k.pub");
    out.signature_file = read_text(out.dir / "pkg.minisig");
    return out;
  }();
  return s;
}

void BM_VerifyPrehashed50MB(benchmark::State& state) {
  const Signed& s = signed_package();
  for (auto _ : state) {
    auto key = decode_public_key(s.pubkey_file);
    auto sig = decode_signature(s.signature_file);
    // Each iteration decodes both files afresh and verifies the in-memory bytes. A signature that
    // is not prehashed aborts, since only that form is timed.
    if (!key || !sig || !sig->prehashed || !verify(*key, *sig, s.package)) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageSize));
}
// Real time keeps this result comparable with the CLI benchmark, whose work happens in a child
// process that the parent's CPU time would not count.
BENCHMARK(BM_VerifyPrehashed50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinisignCliVerify50MB(benchmark::State& state) {
  const Signed& s = signed_package();
  const std::string d = s.dir.string();
  // The quiet command covers process start, reading, hashing and verifying; a nonzero exit aborts
  // the run.
  const std::string command = "minisign -V -q -p " + d + "/k.pub -m " + d + "/pkg";
  for (auto _ : state) {
    if (run(command) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageSize));
}
BENCHMARK(BM_MinisignCliVerify50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // Requires a colon right after the name, so a longer field sharing the prefix does not match.
    // stol skips the leading spaces and stops before " kB".
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

void BM_Download300MBPeakMemory(benchmark::State& state) {
  constexpr std::size_t kSize = 300'000'000;
  char tmpl[] = "/tmp/quillock-download-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const std::string d = dir.string();
  fs::create_directories(dir / "www");
  std::ofstream(dir / "www" / "pkg").close();
  // The 300 MB package is zero-filled by resizing rather than by writing, so setting it up costs
  // little.
  fs::resize_file(dir / "www" / "pkg", kSize);
  // -x names the signature file, because the package lives in the served www folder.
  if (run("minisign -G -W -p " + d + "/k.pub -s " + d + "/k.key >/dev/null") != 0 ||
      run("minisign -S -s " + d + "/k.key -m " + d + "/www/pkg -x " + d +
          "/pkg.minisig -t 'version:1.0.3' >/dev/null") != 0) {
    std::abort();
  }
  // exec replaces the shell with Python. The serve script's first output must be its port and pid,
  // or the run aborts.
  FILE* server =
      ::popen(("exec python3 " + std::string(QUILLOCK_UPDATER_SERVE) + " " + d + "/www").c_str(), "r");
  int port = 0;
  int pid = 0;
  if (server == nullptr || std::fscanf(server, "%d %d", &port, &pid) != 2) std::abort();

  UpdaterConfig config;
  const std::string pubkey = read_text(dir / "k.pub");
  // The updater takes the whole key file's text in base64, and the signature file likewise below.
  config.pubkey =
      base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(pubkey.data()), pubkey.size()));
  config.current_version = "1.0.2";
  config.cache_dir = dir / "cache";
  Update update;
  update.version = "1.0.3";
  update.download_url = "http://127.0.0.1:" + std::to_string(port) + "/pkg";
  const std::string sig = read_text(dir / "pkg.minisig");
  update.signature = base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(sig.data()), sig.size()));

  double added_mib = 0;
  for (auto _ : state) {
    // Writing 5 resets the peak (VmHWM) to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start = status_kib("VmRSS");
    auto package = download(config, update, [](const DownloadEvent&) {});
    if (!package) std::abort();
    // The peak above the resident size at the start, in MiB, keeping the largest over the
    // iterations.
    added_mib = std::max(added_mib, static_cast<double>(status_kib("VmHWM") - start) / 1024.0);
  }
  state.counters["peak_rss_added_MiB"] = added_mib;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
  ::kill(pid, SIGTERM);
  ::pclose(server);
  std::error_code ec;
  // Errors from removal are ignored, so a leftover folder does not fail the benchmark.
  fs::remove_all(dir, ec);
}
// Fixed at two iterations, since each one downloads 300 MB.
BENCHMARK(BM_Download300MBPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace quillock::shell::updater

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // Removed only if a verify benchmark created the folder; skipped otherwise, for example when a
  // filter ran only the download.
  if (!quillock::shell::updater::g_made_dir.empty()) {
    std::filesystem::remove_all(quillock::shell::updater::g_made_dir, ec);
  }
  return 0;
}
