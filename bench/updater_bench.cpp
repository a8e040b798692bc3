// Verifying a 50 MB update package signed in minisign's prehashed form:
// decoding the key and signature files, BLAKE2b-512 over the package and the
// two Ed25519 checks, beside `minisign -V` on the same file (a whole process:
// start, read, hash, verify), which is the yardstick.
#include <stdlib.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "shell/updater/minisign.h"

namespace quillock::shell::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPackageSize = 50'000'000;

struct Signed {
  fs::path dir;
  std::vector<std::uint8_t> package;
  std::string pubkey_file;
  std::string signature_file;
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path g_made_dir;  // removed at exit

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
    if (!key || !sig || !sig->prehashed || !verify(*key, *sig, s.package)) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageSize));
}
BENCHMARK(BM_VerifyPrehashed50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MinisignCliVerify50MB(benchmark::State& state) {
  const Signed& s = signed_package();
  const std::string d = s.dir.string();
  const std::string command = "minisign -V -q -p " + d + "/k.pub -m " + d + "/pkg";
  for (auto _ : state) {
    if (run(command) != 0) std::abort();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageSize));
}
BENCHMARK(BM_MinisignCliVerify50MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillock::shell::updater

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  if (!quillock::shell::updater::g_made_dir.empty()) {
    std::filesystem::remove_all(quillock::shell::updater::g_made_dir, ec);
  }
  return 0;
}
