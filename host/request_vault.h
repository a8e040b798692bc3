#pragma once

#include <string_view>

#include "core/base/result.h"
#include "core/vault/vault_store.h"

namespace quillock::host {

// Opens the vault file a request names, read-only, for that request alone:
// nothing is cached, every request pays a whole open. The vault and its keys
// wipe themselves when the result is released.
Result<UnlockedVault> open_request_vault(std::string_view path, std::string_view password);

}  // namespace quillock::host
