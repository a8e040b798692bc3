#pragma once

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

// The clipboard's commands: copy a text (cleared after its time), clear it
// now, and the status the page's countdown shows. The work is the
// clipboard module's; these read arguments and encode.
Reply copy_to_clipboard_command(CommandContext& ctx, const CommandArgs& args);
Reply clear_clipboard_command(CommandContext& ctx, const CommandArgs& args);
Reply get_clipboard_status_command(CommandContext& ctx, const CommandArgs& args);

}  // namespace quillock
