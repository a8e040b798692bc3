#pragma once

#include <string>
#include <string_view>

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"
#include "core/vault/vault_store.h"

namespace quillock {

// The compact JSON array of the open vault's records that match
// `lowered_query` (every record for the empty query), in stored order; or
// VaultLocked. The records are written straight from the vault under its
// mutex, so no further copy of the secrets is made.
Result<std::string> list_records(VaultSlot& slot, std::string_view lowered_query = {});

// The search_records predicate: true when `lowered_query` occurs as a run
// of bytes in the lower-cased title, username, url, notes or folder (tested
// in that order). The page's own search looks for any text the user wrote
// about a login, so every text member counts but the secrets: the password,
// one-time secret, attachment path and id are never searched. Not to be
// mixed up with the browser host's filter_records_by_site_query, which
// looks only at what names a site's login.
bool record_text_matches_query(const Record& record, std::string_view lowered_query);

Reply get_records_command(CommandContext& ctx, const CommandArgs& args);
Reply add_record_command(CommandContext& ctx, const CommandArgs& args);
Reply update_record_command(CommandContext& ctx, const CommandArgs& args);
Reply delete_record_command(CommandContext& ctx, const CommandArgs& args);
Reply search_records_command(CommandContext& ctx, const CommandArgs& args);

}  // namespace quillock
