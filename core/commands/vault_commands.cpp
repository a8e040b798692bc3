#include "core/commands/vault_commands.h"

#include <filesystem>
#include <optional>

#include "core/config/config_file.h"
#include "core/json/writer.h"
#include "core/state/held_page_state.h"
#include "core/vault/vault_store.h"

namespace quillock {
namespace {

constexpr std::string_view kNoFileName = "保险库";
constexpr std::string_view kNoHelloText = "此平台不支持 Windows Hello";

}  // namespace

std::string vault_name_from_path(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  std::filesystem::path last;
  for (const auto& component : p) {
    const std::string& s = component.native();
    // Iteration gives "" for a trailing separator; "." names nothing.
    if (s.empty() || s == ".") continue;
    last = component;
  }
  if (last.empty() || last == ".." || last == p.root_directory() || last == p.root_name()) {
    return std::string(kNoFileName);
  }
  return last.stem().native();
}

Reply create_vault_command(CommandContext& ctx, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto master = args.secret("masterPassword");
  if (!master) return reply_error(std::move(master.error()));
  auto emergency = args.optional_secret("emergencyPassword");
  if (!emergency) return reply_error(std::move(emergency.error()));
  auto created = create_vault_file(*path, *master, *emergency, ctx.clock.unix_seconds());
  if (!created) return reply_error(created.error());
  discard_page_state(ctx.state.page_state);
  return reply_null();
}

Reply open_vault_command(CommandContext& ctx, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto password = args.secret("masterPassword");
  if (!password) return reply_error(std::move(password.error()));
  auto opened = unlock_vault_file(std::move(*path), *password, ctx.state.vault);
  if (!opened) return reply_error(opened.error());
  keep_page_state_only_for(ctx.state.page_state, open_vault_file_path(ctx.state.vault));
  return reply_null();
}

// The page's state, when it sends one, is sealed before the keys go; a
// state that is not an object is not kept, and the lock happens all the same.
Reply lock_vault_command(CommandContext& ctx, const CommandArgs& args) {
  lock_keeping_page_state(ctx.state.vault, ctx.state.page_state, args.find("pageState"));
  return reply_null();
}

Reply take_page_state_command(CommandContext& ctx, const CommandArgs&) {
  auto taken = take_page_state(ctx.state.vault, ctx.state.page_state);
  if (!taken) return reply_error(taken.error());
  if (!*taken) return reply_null();
  return std::move(**taken);
}

Reply is_unlocked_command(CommandContext& ctx, const CommandArgs&) {
  bool open;
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    open = ctx.state.vault.vault.has_value();
  }
  return std::string(open ? "true" : "false");
}

// The password must be sent as text; it is then dropped unused.
Reply unlock_vault_command(CommandContext&, const CommandArgs& args) {
  auto password = args.secret("masterPassword");
  if (!password) return reply_error(std::move(password.error()));
  return reply_null();
}

// There is no Windows Hello here: say so rather than answer a success that
// opens nothing, which the page would take for an open vault.
Reply hello_unlock_command(CommandContext&, const CommandArgs&) {
  return reply_error(std::string(kNoHelloText));
}

Reply unlock_with_emergency_command(CommandContext& ctx, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto password = args.secret("emergencyPassword");
  if (!password) return reply_error(std::move(password.error()));
  auto vault = open_vault_file_with_emergency(std::move(*path), *password);
  if (!vault) return reply_error(vault.error());
  install_vault(ctx.state.vault, std::move(*vault));
  keep_page_state_only_for(ctx.state.page_state, open_vault_file_path(ctx.state.vault));
  return reply_null();
}

Reply get_vault_info_command(CommandContext& ctx, const CommandArgs&) {
  std::size_t records, folders;
  std::string path;
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    if (!ctx.state.vault.vault) return reply_error(AppError::vault_locked());
    records = ctx.state.vault.vault->data.records.size();
    folders = ctx.state.vault.vault->data.folders.size();
    path = ctx.state.vault.vault->path;
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("record_count");
  w.u64(records);
  w.key("folder_count");
  w.u64(folders);
  w.key("path");
  w.string(path);
  w.end_object();
  return out;
}

Reply switch_vault_command(CommandContext& ctx, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto password = args.secret("masterPassword");
  if (!password) return reply_error(std::move(password.error()));
  // The new vault replaces the open one only once it has opened: a wrong
  // password or a missing file must not close the vault the user is in.
  auto opened = unlock_vault_file(*path, *password, ctx.state.vault);
  if (!opened) return reply_error(opened.error());
  discard_page_state(ctx.state.page_state);
  std::string name = vault_name_from_path(*path);
  const std::string vault_file = open_vault_file_path(ctx.state.vault);
  {
    // Written under the mutex so that the file receives what memory holds;
    // a failed or refused write (the settings file is the vault just
    // opened) leaves the new values in memory only.
    std::lock_guard lock(ctx.state.config.mutex);
    ctx.state.config.config.general.last_vault_path = std::move(*path);
    ctx.state.config.config.general.vault_name = std::move(name);
    (void)write_config(ctx.config_folder, ctx.state.config.config, vault_file);
  }
  return reply_null();
}

Reply get_last_vault_path_command(CommandContext& ctx, const CommandArgs&) {
  std::string path;
  {
    std::lock_guard lock(ctx.state.config.mutex);
    path = ctx.state.config.config.general.last_vault_path;
  }
  std::string out;
  json::write_string(out, path);
  return out;
}

}  // namespace quillock
