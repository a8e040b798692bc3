#pragma once

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

// The commands that move records in and out of the open vault: the two
// clear-text exports and the import of another manager's file. The work is
// the io module's; these read arguments and encode.
Reply export_to_file_command(CommandContext& ctx, const CommandArgs& args);
Reply export_offboarding_command(CommandContext& ctx, const CommandArgs& args);
Reply import_from_file_command(CommandContext& ctx, const CommandArgs& args);

}  // namespace quillock
