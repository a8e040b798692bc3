#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/commands/command_args.h"
#include "core/commands/command_context.h"

namespace quillock {

// Runs the command `name` (compared byte for byte with the 30 known names)
// with its argument body and gives its one reply. An argument that does not
// read is answered before the command runs, with no state touched. An
// unknown name gives nullopt: the caller answers it with
// command_not_found(name). The body is wiped before it is released.
std::optional<Reply> dispatch_command(CommandContext& ctx, std::string_view name, CommandBody body);

// "Command <name> not found", the name exactly as sent.
std::string command_not_found(std::string_view name);

// The known names in ascending byte order.
std::span<const std::string_view> command_names();

}  // namespace quillock
