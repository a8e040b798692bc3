#include "core/commands/config_commands.h"

#include "core/config/config_file.h"
#include "core/vault/vault_store.h"

namespace quillock {

// Reads the file on every call; the settings held in memory are not used.
Reply get_config_command(CommandContext& ctx, const CommandArgs&) {
  return app_config_to_compact(load_config(ctx.config_folder));
}

Reply save_config_command(CommandContext& ctx, const CommandArgs& args) {
  auto config = args.settings("config");
  if (!config) return reply_error(std::move(config.error()));
  // Taken before the settings mutex: the two are never held together.
  const std::string vault_file = open_vault_file_path(ctx.state.vault);
  // The mutex stays held through the write, so the file receives exactly
  // what memory holds. A failed write is not reported; a refused one (the
  // settings file is the open vault) is.
  std::lock_guard lock(ctx.state.config.mutex);
  ctx.state.config.config = std::move(*config);
  if (auto written = write_config(ctx.config_folder, ctx.state.config.config, vault_file); !written) {
    return reply_error(written.error());
  }
  return reply_null();
}

// The desktop supports start at login through its autostart entry.
Reply supports_autostart_command(CommandContext&, const CommandArgs&) { return std::string("true"); }

}  // namespace quillock
