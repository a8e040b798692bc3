// A small driver of the vault store for tests that need a separate process
// or another language on the other side:
//   vault_tool create PATH PASSWORD [EMERGENCY]   new vault file
//   vault_tool dump PATH PASSWORD                 the body's JSON on stdout
//   vault_tool dump-emergency PATH PASSWORD       the same, with the emergency password
//   vault_tool add PATH PASSWORD TITLE            appends a record and saves
//   vault_tool count PATH PASSWORD                opens and prints the number of records
//   vault_tool loop PATH PASSWORD                 bumps the counter record and saves, forever
//   vault_tool fill PATH PASSWORD N               new vault file with N generated records
//   vault_tool append PATH PASSWORD TAG N         adds records TAG-1..TAG-N one save each,
//                                                 printing "ok TAG-i" or, when another
//                                                 program changed the file, "changed
//                                                 TAG-i" and then opens it again and
//                                                 retries
// Errors go to stderr as their message text, with exit status 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/vault/record_json.h"
#include "core/vault/vault_store.h"

// The linker routes the store's rename here (-Wl,--wrap=rename).
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
  static const long pause_us = [] {
    const char* v = std::getenv("QUILLOCK_TOOL_RENAME_PAUSE_US");
    return v ? std::strtol(v, nullptr, 10) : 0L;
  }();
  if (pause_us > 0) ::usleep(static_cast<useconds_t>(pause_us));
  return __real_rename(from, to);
}

namespace quillock {
namespace {

int report(const AppError& error) {
  std::fprintf(stderr, "%s\n", error_message(error).c_str());
  return 1;
}

int dump(const UnlockedVault& vault) {
  std::string json;
  vault_data_to_json(vault.data, json);
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

// The crash test's helper: the counter record's notes hold a decimal number.
// Each save is acknowledged only after save_vault returned.
int loop(const std::string& path, std::string_view password) {
  VaultSlot slot;
  if (auto r = unlock_vault_file(path, password, slot); !r) return report(r.error());
  Record* counter = nullptr;
  for (Record& r : slot.vault->data.records) {
    if (r.title == "counter") counter = &r;
  }
  if (counter == nullptr) {
    std::fprintf(stderr, "no counter record\n");
    return 1;
  }
  long n = std::strtol(counter->notes.c_str(), nullptr, 10);
  std::printf("ready %ld\n", n);
  std::fflush(stdout);
  for (;;) {
    {
      std::lock_guard lock(slot.mutex);
      counter->notes = std::to_string(n + 1);
    }
    if (auto r = save_vault(slot); !r) return report(r.error());
    ++n;
    std::printf("acked %ld\n", n);
    std::fflush(stdout);
  }
}

// The concurrent-save test's helper: another process appends to the same
// vault at the same time.
int append(const std::string& path, std::string_view password, std::string_view tag, long n) {
  VaultSlot slot;
  if (auto r = unlock_vault_file(path, password, slot); !r) return report(r.error());
  const std::string changed = error_message(AppError::vault_changed_elsewhere());
  for (long i = 1; i <= n;) {
    Record record;
    record.id = std::string(tag) + "-" + std::to_string(i);
    record.title = record.id;
    if (auto r = push_record(slot, std::move(record)); r) {
      std::printf("ok %s-%ld\n", std::string(tag).c_str(), i);
      ++i;
    } else if (error_message(r.error()) == changed) {
      std::printf("changed %s-%ld\n", std::string(tag).c_str(), i);
      // What the user is told to do: open the vault again, then redo.
      if (auto o = unlock_vault_file(path, password, slot); !o) return report(o.error());
    } else {
      return report(r.error());
    }
    std::fflush(stdout);
  }
  return 0;
}

// A vault of n records of about 300 bytes of JSON each, for memory checks.
int fill(const std::string& path, std::string_view password, std::size_t n) {
  if (auto r = create_vault_file(path, password, std::nullopt, 1700000000); !r) return report(r.error());
  VaultSlot slot;
  if (auto r = unlock_vault_file(path, password, slot); !r) return report(r.error());
  auto& records = slot.vault->data.records;
  for (std::size_t i = 0; i < n; ++i) {
    Record r;
    r.id = new_record_id();
    r.title = "Account " + std::to_string(i) + " 账户";
    r.username = "user" + std::to_string(i) + "@example.com";
    r.password = "P@ss-" + std::to_string(i * 7919 % 100000) + "-w0rd!";
    r.url = "https://login.site" + std::to_string(i % 500) + ".example.com/signin";
    if (i % 3 == 0) r.notes = "Recovery codes kept offline.\nCreated for project " + std::to_string(i) + ".";
    if (i % 4 == 0) r.totp_secret = "JBSWY3DPEHPK3PXP";
    r.folder = "工作";
    r.created_at = 1700000000 + static_cast<std::int64_t>(i);
    r.updated_at = r.created_at;
    records.push_back(std::move(r));
  }
  auto r = save_vault(slot);
  return r ? 0 : report(r.error());
}

int run(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vault_tool create|dump|dump-emergency|add|count|loop PATH PASSWORD ...\n");
    return 2;
  }
  const std::string_view command = argv[1];
  const std::string path = argv[2];
  const std::string_view password = argv[3];
  if (command == "create") {
    std::optional<std::string_view> emergency;
    if (argc > 4) emergency = argv[4];
    auto r = create_vault_file(path, password, emergency, 1700000000);
    return r ? 0 : report(r.error());
  }
  if (command == "dump" || command == "dump-emergency" || command == "count") {
    auto vault = command == "dump-emergency" ? open_vault_file_with_emergency(path, password)
                                             : open_vault_file(path, password);
    if (!vault) return report(vault.error());
    if (command == "count") {
      std::printf("%zu\n", vault->data.records.size());
      return 0;
    }
    return dump(*vault);
  }
  if (command == "add" && argc > 4) {
    VaultSlot slot;
    if (auto r = unlock_vault_file(path, password, slot); !r) return report(r.error());
    Record record;
    record.id = new_record_id();
    record.title = argv[4];
    record.username = "tool";
    record.password = "p\"w\\\n";
    record.folder = "默认";
    record.totp_secret = "";
    record.created_at = 1700000001;
    record.updated_at = 1700000002;
    auto r = push_record(slot, std::move(record));
    return r ? 0 : report(r.error());
  }
  if (command == "loop") return loop(path, password);
  if (command == "append" && argc > 5)
    return append(path, password, argv[4], std::strtol(argv[5], nullptr, 10));
  if (command == "fill" && argc > 4) return fill(path, password, std::strtoul(argv[4], nullptr, 10));
  std::fprintf(stderr, "unknown command\n");
  return 2;
}

}  // namespace
}  // namespace quillock

int main(int argc, char** argv) { return quillock::run(argc, argv); }
