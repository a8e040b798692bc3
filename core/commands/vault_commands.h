#pragma once

#include <string>
#include <string_view>

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

// The name a vault gets in the settings when opened by switch_vault: the
// stem of the path's file name by this platform's path rules (trailing
// separators and "." components passed over), or "保险库" when the path has
// no file name (a root, or one ending in "..").
std::string vault_name_from_path(std::string_view path);

Reply create_vault_command(CommandContext& ctx, const CommandArgs& args);
Reply open_vault_command(CommandContext& ctx, const CommandArgs& args);
// close_vault and lock_vault are one command under two names. Both keep
// the optional `pageState` sealed until an unlock of the same vault file,
// which take_page_state then gives back once (core/state/held_page_state.h).
Reply lock_vault_command(CommandContext& ctx, const CommandArgs& args);
Reply take_page_state_command(CommandContext& ctx, const CommandArgs& args);
Reply is_unlocked_command(CommandContext& ctx, const CommandArgs& args);
Reply unlock_vault_command(CommandContext& ctx, const CommandArgs& args);
Reply hello_unlock_command(CommandContext& ctx, const CommandArgs& args);
Reply unlock_with_emergency_command(CommandContext& ctx, const CommandArgs& args);
Reply get_vault_info_command(CommandContext& ctx, const CommandArgs& args);
Reply switch_vault_command(CommandContext& ctx, const CommandArgs& args);
Reply get_last_vault_path_command(CommandContext& ctx, const CommandArgs& args);

}  // namespace quillock
