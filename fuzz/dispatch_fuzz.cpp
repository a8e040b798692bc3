// Feeds command names and argument texts to the dispatcher over a state
// with a small open vault. The first byte picks one of the known names (or,
// when it is 0xFF, the rest of the line is the name itself); the remaining
// bytes are the argument text, or a raw body when it does not parse.
//
// Paths in the arguments are pointed into a private folder, so no command
// writes outside it. Commands that derive a key cost tens of milliseconds and
// are let through only once in a while; the vault is reinstalled from memory
// (no derivation) whenever a command locked it or it grew.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/file_io.h"
#include "core/clipboard/clipboard.h"
#include "core/commands/dispatch.h"
#include "core/env/clock.h"
#include "core/env/config_folder.h"
#include "core/json/reader.h"
#include "core/state/app_state.h"
#include "core/vault/vault_store.h"
#include "tests/support/memory_clipboard.h"

namespace {

using namespace quillock;

// The clearing threads of copies end at once instead of sleeping.
class InstantClock final : public MonotonicClock {
 public:
  time_point now() const override { return time_point{}; }
  void sleep_for(std::chrono::seconds) const override {}
};

struct Fixture {
  std::filesystem::path dir;
  std::string vault_path;
  FixedClock clock{1700000000};
  std::unique_ptr<FixedConfigFolder> folder;
  ClipboardState clipboard{std::make_shared<quillock::test_support::MemoryClipboard>(),
                           std::make_shared<InstantClock>()};
  AppState state;
  std::optional<UnlockedVault> template_vault;
  // The file the template was read from: put back with it, so that saves
  // find the file they expect and go on being exercised.
  FileBytes template_file;
  std::unique_ptr<CommandContext> ctx;
  std::uint64_t iterations = 0;
  std::uint64_t last_derivation = 0;

  Fixture() {
    // tmpfs where there is one: every save flushes to disk.
    std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = (base / "quillock-dispatch-fuzz-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    vault_path = (dir / "vault.qldb").string();
    folder = std::make_unique<FixedConfigFolder>(dir / "config");
    if (!create_vault_file(vault_path, "pw", std::optional<std::string_view>("em"), 1700000000)) std::abort();
    auto opened = open_vault_file(vault_path, "pw");
    if (!opened) std::abort();
    Record r;
    r.id = "id-1";
    r.title = "GitHub ΟΔΟΣ İstanbul";
    r.username = "user";
    r.password = "hunter2";
    r.url = "http://example.com";
    r.folder = "默认";
    opened->data.records.push_back(r);
    r.id = "id-2";
    r.title = "Mail";
    r.totp_secret = "JBSWY3DPEHPK3PXP";
    opened->data.records.push_back(r);
    template_vault = *opened;
    template_file = *read_whole_file(vault_path);
    install_vault(state.vault, std::move(*opened));
    ctx = std::make_unique<CommandContext>(CommandContext{state, clock, *folder, clipboard});
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void restore_if_needed() {
    bool reinstall;
    {
      std::lock_guard lock(state.vault.mutex);
      reinstall = !state.vault.vault || state.vault.vault->path != vault_path ||
                  state.vault.vault->data.records.size() > 64;
    }
    if (!reinstall) return;
    std::ofstream(vault_path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(template_file.data()),
               static_cast<std::streamsize>(template_file.size()));
    install_vault(state.vault, *template_vault);
  }
};

bool derives_key(std::string_view name) {
  return name == "create_vault" || name == "open_vault" || name == "unlock_with_emergency" ||
         name == "switch_vault";
}

// Keeps every file a command may touch inside the fixture's folder.
void confine_paths(json::Value& body, const Fixture& f) {
  if (!body.is_object()) return;
  auto& members = body.as_object();
  auto it = members.find("path");
  if (it == members.end() || !it->second.is_string()) return;
  std::string& path = it->second.as_string();
  if (path.empty()) return;
  // Either the vault itself or a fresh name in the folder.
  path = (path[0] == 'v') ? f.vault_path : (f.dir / "out").string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size == 0 || size > 2048) return 0;
  ++fixture.iterations;
  auto names = command_names();
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string name;
  if (data[0] == 0xFF) {
    std::size_t nl = rest.find('\n');
    name = std::string(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  } else {
    name = std::string(names[data[0] % names.size()]);
  }
  if (derives_key(name)) {
    if (fixture.iterations - fixture.last_derivation < 2000) return 0;
    fixture.last_derivation = fixture.iterations;
  }

  CommandBody body;
  if (auto parsed = json::parse(rest)) {
    confine_paths(*parsed, fixture);
    body = std::move(*parsed);
  } else {
    body = RawBytes{std::vector<std::uint8_t>(rest.begin(), rest.end())};
  }
  auto reply = dispatch_command(*fixture.ctx, name, std::move(body));
  // An answered command gives either JSON text or a non-empty error text.
  if (reply && *reply && !json::parse(**reply)) std::abort();
  if (reply && !*reply && reply->error().empty()) std::abort();
  fixture.restore_if_needed();
  return 0;
}
