#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/env/clock.h"
#include "core/vault/vault_store.h"

namespace quillock {

// Adds each entry of `content` as a new record ("导入" unless the source
// names a folder), stamped from `clock`, through push_record one by one. Gives
// the number added. Errors: unsupported_format, Serialization for a document
// that does not read (nothing added), or the error of the first failed add
// (earlier ones stay).
Result<std::size_t> import_from_file(VaultSlot& slot, std::string_view content, std::string_view format,
                                     const Clock& clock);

}  // namespace quillock
