#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/base/secret.h"
#include "core/vault/record.h"
#include "core/vault/vault_crypto.h"

namespace quillock {

// The open vault held in memory.
struct UnlockedVault {
  VaultData data;
  // The path exactly as given to open: not normalised, not made absolute.
  std::string path;
  // The file that path named when the vault was opened, links resolved: a
  // save writes there, so a vault opened through a link stays where it is.
  std::string file_path;
  // The body MAC of the file as this program last read or wrote it: a save
  // refuses to overwrite a file that another program changed since.
  std::array<std::uint8_t, kMacSize> file_mac{};
  Key32 enc_key;
  Key32 mac_key;
  // Salt and master-wrapped key of the header the vault was opened with; a
  // save refuses to write over a file whose header no longer carries them.
  std::string opened_salt;
  std::string opened_master_wrapped_key;
};

// The vault slot: a mutex around an optional open vault. Hold the mutex for
// one step at a time, never together with another state's mutex.
struct VaultSlot {
  std::mutex mutex;
  std::optional<UnlockedVault> vault;
};

// Reads, derives, unwraps and decrypts the vault file outside the mutex, then
// installs the result in the slot (replacing and wiping any open vault). On
// failure the slot is untouched.
// Errors: Io, VaultFileCorrupt, Serialization, Crypto, WrongPassword.
Result<void> unlock_vault_file(std::string path, std::string_view password, VaultSlot& slot);
// Same reading steps without a slot: for callers that only read (the
// browser host).
Result<UnlockedVault> open_vault_file(std::string path, std::string_view password);
// The reading steps over the emergency members: "此保险库未设置紧急密码"
// when the header has no emergency salt or no emergency wrapped key; both
// are decoded before the derivation. Install the result with install_vault.
Result<UnlockedVault> open_vault_file_with_emergency(std::string path, std::string_view emergency_password);
// The install step of an open: takes the mutex, puts `vault` in the slot and
// releases any vault it replaces, keys overwritten with zeros.
void install_vault(VaultSlot& slot, UnlockedVault vault);

// Appends the record as given and saves; a failed save leaves it in memory.
// Errors: VaultLocked, those of save_vault.
Result<void> push_record(VaultSlot& slot, Record record);
// Appends the records as given and saves once, holding the mutex throughout:
// either all of them are in memory and in the file, or none is. When the
// save fails they are taken out again (and wiped), so the vault is as it was
// in memory, and the file was never replaced. Errors: VaultLocked, those of
// save_vault.
Result<void> push_records(VaultSlot& slot, std::vector<Record> records);
// Seals the records and replaces the file through a temporary file, keeping
// the header found in the file. The mutex is held throughout; the records in
// memory are never changed. Saves of one vault file are serialised across
// processes by a lock on "<file>.lock" beside it, from reading the file back
// to the rename. Errors: VaultLocked, Serialization, Crypto, Io, and
// VaultFileCorrupt when the file has no header end or its header no longer
// carries the open vault's salt and master-wrapped key, VaultChangedElsewhere
// when another program wrote the file since this one last read or wrote it
// (then nothing is written).
Result<void> save_vault(VaultSlot& slot);
// The open vault's file (links resolved), or empty when none is open: the
// file that exports and settings writes must leave alone.
std::string open_vault_file_path(VaultSlot& slot);
// Drops the open vault, its keys overwritten with zeros. Locking with no
// vault open succeeds.
void clear_vault_state(VaultSlot& slot);

// Writes a new vault file at `path`: no records, the folders "默认", "工作",
// "个人", "财务", fresh salts and data keys wrapped under the master password
// and, when given, the emergency password. Opens nothing. Checks, in order:
// empty master password (EmptyPassword); something at `path` (Other
// "文件已存在"); master derivation and wrap (Crypto); empty emergency password
// (EmptyPassword); emergency derivation and wrap (Crypto); sealing; the
// write (Io). `created_at` is the header's creation time, Unix seconds.
Result<void> create_vault_file(const std::string& path, std::string_view master_password,
                               std::optional<std::string_view> emergency_password, std::int64_t created_at);

}  // namespace quillock
