#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/env/clock.h"
#include "core/vault/vault_store.h"

namespace quillock {

// Adds each entry of `content` as a new record ("导入" unless the source
// names a folder), stamped from `clock`, and saves the vault once. All
// entries are read and built first; then either all are added and saved or,
// on any failure, none: the vault stays as it was in memory and on disk.
// Gives the number added; content without an entry gives 0 and does not
// touch the vault. Errors: unsupported_format; Serialization for a document
// that does not read; Other kEncryptedExportText for an encrypted JSON
// export; those of push_records.
Result<std::size_t> import_from_file(VaultSlot& slot, std::string_view content, std::string_view format,
                                     const Clock& clock);

}  // namespace quillock
