#pragma once

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

// Commands whose work is done by the clipboard, generator, one-time code,
// audit, export and import modules; these only read arguments and encode.
Reply copy_to_clipboard_command(CommandContext& ctx, const ArgReader& args);
Reply clear_clipboard_command(CommandContext& ctx, const ArgReader& args);
Reply get_clipboard_status_command(CommandContext& ctx, const ArgReader& args);
Reply generate_password_command(CommandContext& ctx, const ArgReader& args);
Reply generate_totp_code_command(CommandContext& ctx, const ArgReader& args);
Reply get_totp_remaining_command(CommandContext& ctx, const ArgReader& args);
Reply audit_vault_command(CommandContext& ctx, const ArgReader& args);
Reply export_to_file_command(CommandContext& ctx, const ArgReader& args);
Reply export_offboarding_command(CommandContext& ctx, const ArgReader& args);
Reply import_from_file_command(CommandContext& ctx, const ArgReader& args);

}  // namespace quillock
