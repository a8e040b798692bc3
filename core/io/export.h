#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/vault/record.h"
#include "core/vault/vault_store.h"

namespace quillock {

// Clear-text exports of the open vault. Every password stands in these files
// as typed, so they are created with mode 0600 (an existing file is switched
// to 0600 before anything is written into it).

// The text with every double quote doubled; nothing else changes.
std::string escape_csv_field(std::string_view field);

// The documents, appended to `out`.
// Five-column CSV: header "Title,UserName,Password,URL,Notes", one quoted row
// per record, every line ending in LF.
void write_records_csv(const std::vector<Record>& records, std::string& out);
// Seven-column handover CSV: the five columns, then Folder and TOTP (empty
// when the record has no secret).
void write_offboarding_csv(const std::vector<Record>& records, std::string& out);
// The whole VaultData as pretty JSON (two-space indent, no final LF).
void write_vault_json(const VaultData& data, std::string& out);

// `format` is "csv" or "json", judged before the vault is consulted.
// Errors: unsupported_format, VaultLocked, Io, TargetIsOpenVault (the path
// names the open vault's own file). The vault mutex is held until the file
// is closed.
Result<void> export_to_file(VaultSlot& slot, std::string_view path, std::string_view format);

// Writes the handover CSV and gives the number of rows. Errors:
// VaultLocked, Io, TargetIsOpenVault. (Its command replies an Io error with
// the bare OS text, without the Io prefix.)
Result<std::size_t> export_offboarding(VaultSlot& slot, std::string_view path);

}  // namespace quillock
