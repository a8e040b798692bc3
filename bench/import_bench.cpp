// Import of 1,000 and 10,000 records, in the desktop peer's CSV layout and in
// the JSON export layout, beside one save of the vault that the import leaves
// (BM_SaveImported): an import reads and builds every record first and then
// saves the vault once, so it should cost little more than that save.
// BM_ImportShape imports files of shapes that once took time growing with the
// square of their size, at n and 4n bytes and at the 16 MiB that the window
// reads at most: 4n should take about 4 times n.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/support/bench_data.h"
#include "bench/support/bench_main.h"
#include "core/io/export.h"
#include "core/io/import.h"
#include "core/vault/vault_store.h"
#include "tests/support/import_shapes.h"
#include "tests/support/temp_dir.h"

namespace quillock {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPassword = "bench password";
enum Format : std::int64_t { kCsv, kJson };

// An empty vault, created and opened once; each import starts from a copy.
struct EmptyVault {
  test_support::TempDir folder;
  std::string template_path;
  std::string path;
  UnlockedVault opened;

  EmptyVault() {
    template_path = folder.file("template.qldb");
    path = folder.file("v.qldb");
    if (!create_vault_file(template_path, kPassword, std::nullopt, 0)) std::abort();
    auto vault = open_vault_file(template_path, kPassword);
    if (!vault) std::abort();
    opened = std::move(*vault);
  }

  void reset(VaultSlot& slot) const {
    fs::copy_file(template_path, path, fs::copy_options::overwrite_existing);
    slot.vault.emplace(opened);
    slot.vault->path = path;
    slot.vault->file_path = path;
  }
};

const EmptyVault& empty_vault() {
  static const EmptyVault vault;
  return vault;
}

// The peer's ten quoted columns, group first.
std::string peer_csv(const VaultData& data) {
  std::string out =
      "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
      "\"Created\"\n";
  for (const Record& r : data.records) {
    const auto field = [&](std::string_view text) { out += '"' + escape_csv_field(text) + "\","; };
    field("Root/" + std::string(r.folder));
    field(r.title);
    field(r.username);
    field(r.password);
    field(r.url);
    field(r.notes);
    field(r.totp_secret ? fmt::format("otpauth://totp/x?secret={}&period=30&digits=6", *r.totp_secret) : "");
    out += "\"0\",\"2026-01-01T00:00:00Z\",\"2026-01-01T00:00:00Z\"\n";
  }
  return out;
}

std::string export_json(const VaultData& data) {
  nlohmann::json folders = nlohmann::json::array();
  for (std::size_t i = 0; i < data.folders.size(); ++i) {
    folders.push_back({{"id", fmt::format("f{}", i)}, {"name", data.folders[i]}});
  }
  nlohmann::json items = nlohmann::json::array();
  for (std::size_t i = 0; i < data.records.size(); ++i) {
    const Record& r = data.records[i];
    const auto text = [](std::string_view t) {
      return t.empty() ? nlohmann::json(nullptr) : nlohmann::json(t);
    };
    items.push_back({{"id", std::string(r.id)},
                     {"organizationId", nullptr},
                     {"folderId", fmt::format("f{}", i % data.folders.size())},
                     {"type", 1},
                     {"name", std::string(r.title)},
                     {"notes", text(r.notes)},
                     {"login",
                      {{"uris", {{{"match", nullptr}, {"uri", std::string(r.url)}}}},
                       {"username", std::string(r.username)},
                       {"password", std::string(r.password)},
                       {"totp", r.totp_secret ? text(*r.totp_secret) : nlohmann::json(nullptr)}}}});
  }
  return nlohmann::json{{"encrypted", false}, {"folders", folders}, {"items", items}}.dump(2);
}

const std::string& content(Format format, std::size_t records) {
  static std::map<std::pair<Format, std::size_t>, std::string> contents;
  auto [it, added] = contents.try_emplace({format, records});
  if (added) {
    const VaultData data = bench::make_vault_data(records);
    it->second = format == kCsv ? peer_csv(data) : export_json(data);
  }
  return it->second;
}

// Times imports of `text` as `format` into an empty vault, each of which must
// add `records` records.
void time_imports(benchmark::State& state, const std::string& text, std::string_view format,
                  std::size_t records) {
  const FixedClock clock(1700000000);
  for (auto _ : state) {
    state.PauseTiming();
    VaultSlot slot;
    empty_vault().reset(slot);
    state.ResumeTiming();
    auto added = import_from_file(slot, text, format, clock);
    if (!added || *added != records) state.SkipWithError("import failed");
    state.PauseTiming();
    clear_vault_state(slot);
    state.ResumeTiming();
  }
  state.counters["content_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_Import(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  const auto records = static_cast<std::size_t>(state.range(1));
  time_imports(state, content(format, records), format == kCsv ? "keepass_csv" : "bitwarden_json", records);
}

void BM_ImportShape(benchmark::State& state) {
  const auto shape = static_cast<test_support::ImportShape>(state.range(0));
  const auto bytes = static_cast<std::size_t>(state.range(1));
  const test_support::ShapedImport file = test_support::make_shaped_import(shape, bytes);
  state.SetLabel(std::string(test_support::import_shape_name(shape)));
  time_imports(state, file.content, file.format, file.records);
  state.counters["records"] = static_cast<double>(file.records);
}

// One save of the vault that an import of this many records leaves.
void BM_SaveImported(benchmark::State& state) {
  const auto records = static_cast<std::size_t>(state.range(0));
  VaultSlot slot;
  empty_vault().reset(slot);
  if (!import_from_file(slot, content(kCsv, records), "keepass_csv", FixedClock(1700000000))) std::abort();
  for (auto _ : state) {
    if (!save_vault(slot)) state.SkipWithError("save failed");
  }
}

BENCHMARK(BM_Import)
    ->Args({kCsv, 1000})
    ->Args({kCsv, 10000})
    ->Args({kJson, 1000})
    ->Args({kJson, 10000})
    ->Unit(benchmark::kMillisecond);
constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;
constexpr auto kWide = static_cast<std::int64_t>(test_support::ImportShape::kWideFirstLine);
constexpr auto kQuoted = static_cast<std::int64_t>(test_support::ImportShape::kLongQuotedField);
constexpr auto kFolders = static_cast<std::int64_t>(test_support::ImportShape::kUnknownFolders);
BENCHMARK(BM_ImportShape)
    ->Args({kWide, 256 * kKiB})
    ->Args({kWide, 1 * kMiB})
    ->Args({kWide, 16 * kMiB})
    ->Args({kQuoted, 1 * kMiB})
    ->Args({kQuoted, 4 * kMiB})
    ->Args({kQuoted, 16 * kMiB})
    ->Args({kFolders, 1 * kMiB})
    ->Args({kFolders, 4 * kMiB})
    ->Args({kFolders, 16 * kMiB})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveImported)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillock

int main(int argc, char** argv) { return quillock::bench::run_with_kept_heap(argc, argv); }
