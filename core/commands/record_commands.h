#pragma once

#include <string_view>
#include <vector>

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"
#include "core/vault/vault_store.h"

namespace quillock {

// Copies of every record of the open vault in stored order, or VaultLocked.
// Holds the vault mutex only while copying.
Result<std::vector<Record>> list_records(VaultSlot& slot);

// True when `lowered_query` occurs as a run of bytes in the lower-cased
// title, username, url, notes or folder (tested in that order). The
// password, one-time secret, attachment path and id are never searched.
bool record_matches_query(const Record& record, std::string_view lowered_query);

Reply get_records_command(CommandContext& ctx, const ArgReader& args);
Reply add_record_command(CommandContext& ctx, const ArgReader& args);
Reply update_record_command(CommandContext& ctx, const ArgReader& args);
Reply delete_record_command(CommandContext& ctx, const ArgReader& args);
Reply search_records_command(CommandContext& ctx, const ArgReader& args);

}  // namespace quillock
