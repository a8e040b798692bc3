#pragma once

#include "core/vault/record.h"

namespace quillock::bench {

// A vault of `count` realistic records (about 300 bytes of JSON each),
// the same for the same count.
VaultData make_vault_data(std::size_t count);

}  // namespace quillock::bench
