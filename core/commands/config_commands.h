/*
 * Declares the settings commands, which read the settings file, save sent settings and report
 * autostart support.
 */
#pragma once

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

Reply get_config_command(CommandContext& ctx, const CommandArgs& args);
Reply save_config_command(CommandContext& ctx, const CommandArgs& args);
Reply supports_autostart_command(CommandContext& ctx, const CommandArgs& args);

}  // namespace quillock
