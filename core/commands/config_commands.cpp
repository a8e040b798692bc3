#include "core/commands/config_commands.h"

#include "core/config/config_file.h"

namespace quillock {

// Reads the file on every call; the settings held in memory are not used.
Reply get_config_command(CommandContext& ctx, const ArgReader&) {
  return app_config_to_compact(load_config(ctx.config_folder));
}

Reply save_config_command(CommandContext& ctx, const ArgReader& args) {
  auto config = args.settings("config");
  if (!config) return reply_error(std::move(config.error()));
  // The mutex stays held through the write, so the file receives exactly
  // what memory holds. A failed write is not reported.
  std::lock_guard lock(ctx.state.config.mutex);
  ctx.state.config.config = std::move(*config);
  write_config(ctx.config_folder, ctx.state.config.config);
  return reply_null();
}

// The desktop supports start at login through its autostart entry.
Reply supports_autostart_command(CommandContext&, const ArgReader&) { return std::string("true"); }

}  // namespace quillock
