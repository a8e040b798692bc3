#pragma once

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

// The commands that make secrets and codes: a generated password, the
// current one-time code of a secret and the seconds left of its step. The
// work is the generator's and the one-time code module's; these read
// arguments, take the time from the context's clock and encode.
Reply generate_password_command(CommandContext& ctx, const CommandArgs& args);
Reply generate_totp_code_command(CommandContext& ctx, const CommandArgs& args);
Reply get_totp_remaining_command(CommandContext& ctx, const CommandArgs& args);

}  // namespace quillock
