#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/base/secret.h"
#include "core/vault/record.h"

namespace quillock {

using Key32 = SecretArray<32>;

// The open vault held in memory.
struct UnlockedVault {
  VaultData data;
  std::string path;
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
Result<void> unlock_vault_file(std::string path, std::string_view password, VaultSlot& slot);
// Same reading steps without a slot: for callers that only read (the
// browser host).
Result<UnlockedVault> open_vault_file(std::string path, std::string_view password);

// Appends the record as given and saves; a failed save leaves it in memory.
Result<void> push_record(VaultSlot& slot, Record record);
// Seals the records and replaces the file through a temporary file.
Result<void> save_vault(VaultSlot& slot);
// Drops the open vault, its keys overwritten with zeros.
void clear_vault_state(VaultSlot& slot);

}  // namespace quillock
