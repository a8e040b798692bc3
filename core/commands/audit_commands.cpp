/*
 * Runs the password audit on the open vault and replies with its entries encoded as JSON, or the
 * audit's error.
 */
#include "core/commands/audit_commands.h"

#include "core/audit/password_audit.h"

namespace quillock {

Reply audit_vault_command(CommandContext& ctx, const CommandArgs&) {
  auto entries = audit_vault(ctx.state.vault);
  if (!entries) return reply_error(entries.error());
  std::string out;
  audit_entries_to_json(*entries, out);
  return out;
}

}  // namespace quillock
