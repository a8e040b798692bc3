#pragma once

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

// The password audit of the open vault; the audit module does the work.
Reply audit_vault_command(CommandContext& ctx, const CommandArgs& args);

}  // namespace quillock
